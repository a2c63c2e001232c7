// libcurl, loaded when the first remote operation needs it rather than when the process starts.
//
// Linking libcurl drags some thirty shared libraries (TLS, Kerberos, LDAP, SSH, HTTP/2) into
// every start of the tool server, although most sessions only ever touch the local task file.
// So the program compiles against curl's headers but resolves the handful of functions it calls
// from the shared library at run time. Call sites read like ordinary curl calls:
//
//   curl().easy_setopt(easy, CURLOPT_URL, url.c_str());
#pragma once

#include <curl/curl.h>

namespace murvel {

/// The libcurl functions the remote client calls, each named as in curl without its "curl_".
struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_free) free = nullptr;
};

/// The shared library's name as the system's loader finds it.
#ifdef __APPLE__
inline constexpr const char* kCurlLibraryName = "libcurl.4.dylib";
#else
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";
#endif

/// libcurl, loaded and globally initialised on the first call (once, whichever thread comes first)
/// and kept for the rest of the process. When it cannot be loaded this throws the RemoteError of a
/// failed connection (status 0) naming the reason; a later call tries again.
const CurlLibrary& curl();

/// Loads the library `name`, resolves every function and runs curl_global_init; what curl() does
/// once. Throws RemoteError (status 0) with the loader's reason when any step fails.
CurlLibrary loadCurlLibrary(const char* name);

}  // namespace murvel
