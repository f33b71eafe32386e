#pragma once

#include <boost/asio/io_context.hpp>
#include <cstddef>

struct redisAsyncContext;

namespace kelvor::signal {

// Drives a hiredis asynchronous context from an Asio loop: hiredis says when it wants to read or
// write, and the loop calls it back when the socket is ready. The socket stays hiredis's; the
// adapter only watches it and lets go of it in hiredis's cleanup hook, before hiredis closes it.
//
// A peer that sends more than maxBufferedBytes without completing a reply is cut off: hiredis would
// otherwise keep buffering it.
//
// False when the context already has an event loop attached or its socket cannot be watched.
bool attachRedisToAsio(redisAsyncContext* context, boost::asio::io_context& io, std::size_t maxBufferedBytes);

}  // namespace kelvor::signal
