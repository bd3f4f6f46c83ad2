#pragma once

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/system/error_code.hpp>

namespace core::connection {

// An Asio serial port that is held exclusively: while it is open, further opens
// of the device fail (except for privileged processes, which the lock does not stop).
class SerialPort {
public:
    explicit SerialPort(boost::asio::io_context& context);

    // Read and write, no controlling terminal, non-blocking, raw line; then exclusive.
    // A refused lock closes the port again and leaves its error.
    void open(const std::string& path, boost::system::error_code& error);
    void requestExclusiveAccess(boost::system::error_code& error);
    // Pending operations complete with operation_aborted.
    void cancel(boost::system::error_code& error);
    void close(boost::system::error_code& error);
    bool isOpen() const { return m_port.is_open(); }

    boost::asio::serial_port& asioPort() { return m_port; }

private:
    boost::asio::serial_port m_port;
};

} // namespace core::connection
