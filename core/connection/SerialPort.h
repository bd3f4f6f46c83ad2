#pragma once

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/system/error_code.hpp>

#include "core/OwnerProcess.h"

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
// In such a child the port is not open, and closing or destroying it closes nothing: the
// descriptor is the parent's, and its number may name a file of the child's by then.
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
    // holds is refused with EBUSY, one more than PortForkGuard::MAX_PORTS with EMFILE, an
    // open in a forked child of the process that made this object with EBADF.
    void open(const std::string& path, boost::system::error_code& error);
    // Pending operations complete with operation_aborted.
    void cancel(boost::system::error_code& error);
    // Gives up the mark and the lock, then closes the descriptor. In a forked child the
    // port is let go of untouched (with the Asio object that holds it, whose destructor
    // would close it) and the error is clear.
    void close(boost::system::error_code& error);
    // False in a forked child.
    bool isOpen() const;

    // Only while the port is open.
    boost::asio::serial_port& asioPort() { return *m_port; }

private:
    void requestExclusiveAccess(boost::system::error_code& error);
    void setRawLine(boost::system::error_code& error);
    void releaseExclusiveAccess();

    // Null once a forked child has let go of it.
    std::unique_ptr<boost::asio::serial_port> m_port;
    bool m_locked = false;
    // Set by this port and so cleared by it: a mark that was there already belongs to
    // another program that holds the line (only root opens past it).
    bool m_marked = false;
    // The process that made this object, the only one that opens it, and so the one that
    // takes the mark and the lock.
    const OwnerProcess m_owner;
};

} // namespace core::connection
