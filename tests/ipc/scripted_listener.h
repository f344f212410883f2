#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace nimbral::test {

// A scripted stand-in for the app's end of the bridge, for what a real server never does:
// it listens on a path, accepts one connection, optionally reads the request line, sends
// each chunk with its own send (with a pause, so that each arrives on its own), and then
// closes the connection or holds it open until the listener is destroyed.
class ScriptedListener {
public:
    struct Script {
        std::vector<QByteArray> chunks;
        bool readRequest = true;
        bool holdOpen = false;
    };

    // Binds and listens before returning; the path must be free and may be up to 107 bytes.
    ScriptedListener(const QString& path, Script script);
    ~ScriptedListener();
    ScriptedListener(const ScriptedListener&) = delete;
    ScriptedListener& operator=(const ScriptedListener&) = delete;

    // Whether a connection was accepted, and the bytes read from it, once the script ran.
    bool accepted() const;
    QByteArray received() const;

private:
    void run(Script script);

    int listenFd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool finishing_ = false;
    bool accepted_ = false;
    QByteArray received_;
    std::thread thread_;
};

} // namespace nimbral::test
