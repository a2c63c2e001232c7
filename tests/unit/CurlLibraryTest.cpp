// Loading libcurl at run time: a library that is missing, or is not libcurl, ends a remote call
// with the error of a failed connection that names the reason, instead of a crash. That the real
// library loads and works is shown by every other remote test.
#include "core/remote/CurlLibrary.h"
#include "core/remote/RemoteError.h"
#include "support/RemoteErrorOf.h"

#include <gtest/gtest.h>

#include <string>

namespace murvel {
namespace {

TEST(CurlLibrary, UnusableLibraryIsAConnectionErrorNamingTheReason) {
  struct Case {
    const char* library;
    std::string named;  // what the text must mention
  };
  const Case cases[] = {
      {"libmurvel-no-such-library.so.0", "libmurvel-no-such-library.so.0"},
#ifdef __APPLE__
      {"libSystem.B.dylib", "curl_global_init"},
#else
      {"libm.so.6", "curl_global_init"},  // loads, but has none of curl's functions
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    const RemoteError e = testing::remoteErrorOf([&] { loadCurlLibrary(c.library); });
    EXPECT_EQ(e.status(), 0);
    EXPECT_TRUE(e.message().starts_with("Нет связи с сервером: ")) << e.message();
    EXPECT_NE(e.message().find(c.named), std::string::npos) << e.message();
  }
}

}  // namespace
}  // namespace murvel
