// The validity dates of a PEM certificate, read with OpenSSL.
#include "server/http/CertificateDates.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>

namespace murvel::server {

namespace {

using Clock = std::chrono::system_clock;

// The broken-down time is in UTC, so timegm converts it; mktime would shift it by the machine's
// time zone. A null or unparsable time gives nullopt.
std::optional<Clock::time_point> timePoint(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  return Clock::from_time_t(timegm(&parts));
}

std::string utcText(Clock::time_point when) {
  const std::time_t seconds = Clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
  return text;
}

}  // namespace

std::optional<std::string> certificateWarning(const std::filesystem::path& file, Clock::time_point now) {
  // The unique_ptrs free the BIO and the certificate on every return path.
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), BIO_free);
  if (!bio) return std::nullopt;
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                                 X509_free);
  if (!certificate) return std::nullopt;
  // The get0 calls lend pointers that belong to the certificate: they must not be freed, nor used
  // after it is gone.
  const auto notBefore = timePoint(X509_get0_notBefore(certificate.get()));
  const auto notAfter = timePoint(X509_get0_notAfter(certificate.get()));
  if (!notBefore || !notAfter) return std::nullopt;
  const std::string name = "сертификат TLS " + file.string();
  // The order of the checks matters: once both range checks have passed, the time left is
  // positive. A certificate counts as expired from the very moment of notAfter.
  if (now < *notBefore)
    return "Внимание: " + name + " действует только с " + utcText(*notBefore) + "; до тех пор клиенты не примут соединение";
  if (now >= *notAfter)
    return "Внимание: " + name + " просрочен: срок действия истёк " + utcText(*notAfter) +
           "; клиенты не примут соединение, замените его";
  // Exactly 14 days left already warns.
  if (*notAfter - now <= certificateWarningTime) {
    // Both steps round down: with 47 and a half hours left, the cast gives 47 and the division 1
    // day. Within the last 24 hours the line says 0.
    const auto days = std::chrono::duration_cast<std::chrono::hours>(*notAfter - now).count() / 24;
    return "Внимание: " + name + " истекает " + utcText(*notAfter) + " (осталось дней: " + std::to_string(days) +
           "); замените его заранее";
  }
  return std::nullopt;
}

}  // namespace murvel::server
