// Runs a blocking call (the database, password hashing) on the worker pool and resumes the
// calling coroutine on its own executor with the result, so that no I/O thread ever waits on it.
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace murvel::server {

/// `co_await onWorkers(pool, [&] { return api.handle(request); })`: an exception of the call is
/// thrown in the coroutine. The callable's references must outlive the co_await (they do, as the
/// coroutine waits for it).
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> onWorkers(boost::asio::thread_pool& pool, F call) {
  using Result = std::invoke_result_t<F>;
  // The result travels in an optional so that types without a default constructor can pass.
  std::optional<Result> result = co_await boost::asio::async_initiate<
      decltype(boost::asio::use_awaitable), void(std::exception_ptr, std::optional<Result>)>(
      [&pool](auto handler, F work) {
        auto resumeOn = boost::asio::get_associated_executor(handler);
        boost::asio::post(pool, [handler = std::move(handler), work = std::move(work), resumeOn]() mutable {
          std::exception_ptr error;
          std::optional<Result> value;
          try {
            value.emplace(work());
          } catch (...) {
            error = std::current_exception();
          }
          boost::asio::dispatch(resumeOn, [handler = std::move(handler), error, value = std::move(value)]() mutable {
            std::move(handler)(error, std::move(value));
          });
        });
      },
      boost::asio::use_awaitable, std::move(call));
  co_return std::move(*result);
}

}  // namespace murvel::server
