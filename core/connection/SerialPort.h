#pragma once

#include <string>

#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/system/error_code.hpp>

namespace core::connection {

// An Asio serial port that is held exclusively while it is open: the line carries the
// exclusive mark, which refuses further opens to unprivileged processes, and the
// descriptor holds a lock that refuses every further link, root's included.
// The lock is taken first, and the line is touched (mark, raw settings) only once it is
// ours: an open that the lock refuses leaves the settings of the program that holds the
// port as they were.
// Both are given up before the port closes: the mark belongs to the line, not to the
// descriptor, and would outlast the close wherever the line stays in use (a
// pseudo-terminal whose other side is open). Only the process that took them gives
// them up.
// No other process keeps the port: the descriptor is close-on-exec, so no program
// started meanwhile inherits the line, and a forked child gets /dev/null in its place
// (PortForkGuard.h), so the lock goes with the program that connected, even when it is
// killed, and the child's use of an inherited port fails without reaching the line.
// Not thread-safe; the owning link serialises all calls.
class SerialPort {
public:
    explicit SerialPort(boost::asio::io_context& context);
    // Closes the port if it is still open, giving up the mark and the lock.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Read and write, no controlling terminal, non-blocking, close-on-exec; then
    // exclusive; then a raw line.
    // A refusal closes the port again and leaves its error; a port that another link
    // holds is refused with EBUSY, one more than PortForkGuard::MAX_PORTS with EMFILE.
    void open(const std::string& path, boost::system::error_code& error);
    // Pending operations complete with operation_aborted.
    void cancel(boost::system::error_code& error);
    // Gives up the mark and the lock, then closes the descriptor.
    void close(boost::system::error_code& error);
    bool isOpen() const { return m_port.is_open(); }

    boost::asio::serial_port& asioPort() { return m_port; }

private:
    void requestExclusiveAccess(boost::system::error_code& error);
    void setRawLine(boost::system::error_code& error);
    void releaseExclusiveAccess();

    boost::asio::serial_port m_port;
    bool m_locked = false;
    // Set by this port and so cleared by it: a mark that was there already belongs to
    // another program that holds the line (only root opens past it).
    bool m_marked = false;
    // The process that took the mark and the lock.
    pid_t m_owner = 0;
};

} // namespace core::connection
