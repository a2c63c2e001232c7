#include "core/remote/CurlLibrary.h"

#include "core/remote/RemoteError.h"

#include <dlfcn.h>

#include <memory>
#include <string>

namespace murvel {

namespace {

struct LibraryCloser {
  void operator()(void* handle) const { ::dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

std::string loaderError(const std::string& fallback) {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : fallback;
}

template <class Function>
void resolve(void* handle, Function& slot, const char* name) {
  ::dlerror();  // forget an older failure, so that the one reported is this lookup's
  void* address = ::dlsym(handle, name);
  if (address == nullptr) throw connectionError(loaderError(std::string("no function ") + name));
  slot = reinterpret_cast<Function>(address);
}

}  // namespace

CurlLibrary loadCurlLibrary(const char* name) {
  LibraryHandle handle(::dlopen(name, RTLD_NOW | RTLD_LOCAL));
  if (!handle) throw connectionError(loaderError(std::string("cannot load ") + name));

  CurlLibrary library;
#define MURVEL_RESOLVE(function) resolve(handle.get(), library.function, "curl_" #function)
  MURVEL_RESOLVE(global_init);
  MURVEL_RESOLVE(easy_init);
  MURVEL_RESOLVE(easy_cleanup);
  MURVEL_RESOLVE(easy_setopt);
  MURVEL_RESOLVE(easy_perform);
  MURVEL_RESOLVE(easy_getinfo);
  MURVEL_RESOLVE(easy_strerror);
  MURVEL_RESOLVE(slist_append);
  MURVEL_RESOLVE(slist_free_all);
  MURVEL_RESOLVE(url);
  MURVEL_RESOLVE(url_set);
  MURVEL_RESOLVE(url_get);
  MURVEL_RESOLVE(url_cleanup);
  MURVEL_RESOLVE(free);
#undef MURVEL_RESOLVE

  // Kept loaded for the life of the process, never closed: a thread may still be inside a
  // transfer while the process exits, and curl's global state has no owner to clean it up.
  (void)handle.release();
  const CURLcode initialised = library.global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) throw connectionError(std::string("libcurl: ") + library.easy_strerror(initialised));
  return library;
}

const CurlLibrary& curl() {
  // A throwing initialiser leaves the static uninitialised, so the next call tries again.
  static const CurlLibrary library = loadCurlLibrary(kCurlLibraryName);
  return library;
}

}  // namespace murvel
