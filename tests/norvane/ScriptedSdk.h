#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <ScriptedEbus.h>

namespace norvanetest {

// A scratch folder with the script of the scripted GigE SDK layer; the layer reads the
// script through TESKPY_EBUS_SCRIPT. Each instance starts the cameras afresh.
class ScriptedSdk {
public:
    ScriptedSdk() {
        char pattern[] = "/tmp/norvane-test-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        ::setenv("TESKPY_EBUS_SCRIPT", scriptPath().c_str(), 1);
        write("");
    }
    ~ScriptedSdk() {
        write("");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    ScriptedSdk(const ScriptedSdk&) = delete;
    ScriptedSdk& operator=(const ScriptedSdk&) = delete;

    std::string scriptPath() const { return (m_folder / "script.txt").string(); }
    const std::filesystem::path& folder() const { return m_folder; }

    // Replaces the script and reads it at once.
    void write(const std::string& script) {
        writeFile("script.txt", script);
        ebusscript::reload();
    }

    std::string writeFile(const std::string& name, const std::string& content) const {
        const auto path = m_folder / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const auto path = m_folder / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

private:
    std::filesystem::path m_folder;
};

// A bare pseudo-terminal standing in for the bridge's far end: bytes written to the
// master arrive at the scripted serial port, which opens slavePath().
class BridgeLine {
public:
    BridgeLine() {
        int slave = -1;
        char name[128] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) == 0) {
            termios tio{};
            ::tcgetattr(slave, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(slave, TCSANOW, &tio);
            // Kept open so that the master never sees a hang-up between opens.
            m_slave = slave;
            m_path = name;
        }
    }
    ~BridgeLine() {
        ::close(m_master);
        ::close(m_slave);
    }
    BridgeLine(const BridgeLine&) = delete;
    BridgeLine& operator=(const BridgeLine&) = delete;

    const std::string& slavePath() const { return m_path; }
    void send(const std::vector<uint8_t>& bytes) const {
        [[maybe_unused]] const auto written = ::write(m_master, bytes.data(), bytes.size());
    }
    // What the port wrote, as far as it has arrived.
    std::vector<uint8_t> received() const {
        std::vector<uint8_t> bytes(4096);
        const int flags = ::fcntl(m_master, F_GETFL);
        ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
        const ssize_t got = ::read(m_master, bytes.data(), bytes.size());
        ::fcntl(m_master, F_SETFL, flags);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }
    speed_t speed() const {
        termios tio{};
        ::tcgetattr(m_slave, &tio);
        return ::cfgetospeed(&tio);
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

} // namespace norvanetest
