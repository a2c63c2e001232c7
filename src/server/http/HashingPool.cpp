/*
 * Admits password requests by an atomic count of places and runs them on their own threads; the
 * place lives in the coroutine's frame, so it is given back once the reply is ready or an
 * exception unwinds.
 */
#include "server/http/HashingPool.h"

#include "server/http/Blocking.h"
#include "server/http/ServerContext.h"

#include <algorithm>
#include <thread>

namespace murvel::server {

unsigned hashingThreads(unsigned asked) {
  if (asked != 0) return asked;
  // hardware_concurrency() may be 0, and one core halves to 0: both give 1.
  return std::max(1u, std::thread::hardware_concurrency() / 2);
}

HashingPool::HashingPool(unsigned threads, std::size_t queueLimit)
    : capacity_(hashingThreads(threads) + queueLimit), pool_(hashingThreads(threads)) {}

std::optional<HashingPool::Place> HashingPool::admit() {
  std::size_t taken = taken_.load();
  do {
    // A failed exchange reloads `taken`, so the limit is checked again and two requests cannot
    // share the last place.
    if (taken >= capacity_) return std::nullopt;
  } while (!taken_.compare_exchange_weak(taken, taken + 1));
  return Place(taken_);
}

boost::asio::awaitable<ApiReply> handleOnItsPool(ServerContext& context, const ApiRequest& request,
                                                 bool hashesPassword) {
  const auto handle = [&] { return context.api.handle(request); };
  if (!hashesPassword) co_return co_await onWorkers(context.workers, handle);
  const auto place = context.hashing.admit();
  if (!place) co_return Api::passwordChecksBusy();
  co_return co_await onWorkers(context.hashing.threads(), handle);
}

}  // namespace murvel::server
