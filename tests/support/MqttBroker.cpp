/*
 * Runs a real mosquitto broker in a temporary folder and offers a client that records what the
 * broker delivers. The MqttBroker constructor chooses a port, writes the configuration, with a
 * password file and certificates when asked for, and calls start(); a step that fails leaves its
 * reason in `problem`. stop() and start() keep the folder and the port, so a broker can go away
 * and come back with its stored messages. MqttProbe lets libmosquitto work in a thread of its own,
 * whose callbacks fill the shared state under `lock` and wake the waiting test through `arrived`.
 */
#include "tests/support/MqttBroker.h"

#include "tests/support/LoopbackListener.h"

#include <mosquitto.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The name goes into the shell command as it is, so it must be a plain program name.
bool onPath(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void libraryOnce() {
    // A function's static is initialised once, even with several threads, so the library is set up
    // a single time before the first probe uses it.
    static const int done = (mosquitto_lib_init(), 0);
    static_cast<void>(done);
}

} // namespace

MqttBroker::MqttBroker(MqttBrokerOptions options) : options(std::move(options)) {
    char pattern[] = "/tmp/ringtrak-broker-XXXXXX";
    if (!mkdtemp(pattern)) {
        problem = "no temporary folder for the broker";
        return;
    }
    folder = pattern;
    // /usr/sbin is often not on a user's PATH, so it is looked at separately; start() tries the
    // two places in the same order.
    if (!onPath("mosquitto") && !std::filesystem::exists("/usr/sbin/mosquitto")) {
        problem = "mosquitto is not installed (scripts/install-deps.sh)";
        return;
    }
    try {
        uint16_t free = 0;
        // Port 0 lets the system choose. The socket is closed again so that mosquitto can listen
        // there, and the number is kept for later restarts.
        const int fd = listenOnLoopback(free, 1, "the test broker");
        ::close(fd);
        brokerPort = free;
    } catch (const std::exception& e) {
        problem = e.what();
        return;
    }
    std::ofstream conf(folder + "/mosquitto.conf");
    conf << "listener " << brokerPort
         << " 127.0.0.1\n"
         // Sessions and queued messages survive a restart, as at home.
         << "persistence true\npersistence_location " << folder << "/\n"
         << "autosave_interval 1\n"
         // Room for the backlogs the tests keep for an absent line.
         << "max_queued_messages 10000\n"
         << "log_dest file " << folder << "/broker.log\n"
         << "log_type all\n";
    // Started as root, the broker would take on the mosquitto user, which
    // cannot read this folder.
    if (geteuid() == 0) {
        conf << "user root\n";
    }
    // The parameter of the same name has been moved from, so the member must be read through
    // this->.
    if (!this->options.user.empty()) {
        const std::string file = folder + "/passwords";
        // The single quotes keep the shell from splitting the values, so a user or password must
        // not hold a single quote itself.
        if (!run("mosquitto_passwd -b -c '" + file + "' '" + this->options.user + "' '" +
                 this->options.password + "'")) {
            problem = "mosquitto_passwd could not make a password file";
            return;
        }
        conf << "allow_anonymous false\npassword_file " << file << "\n";
    } else {
        conf << "allow_anonymous true\n";
    }
    if (this->options.tls) {
        if (!prepareTls()) {
            return;
        }
        conf << "cafile " << folder << "/ca.crt\ncertfile " << folder << "/server.crt\n"
             << "keyfile " << folder << "/server.key\n";
    }
    // Closing writes out what is still buffered; the broker must find the whole file when it
    // starts.
    conf.close();
    start();
}

bool MqttBroker::prepareTls() {
    if (!onPath("openssl")) {
        problem = "openssl is not installed";
        return false;
    }
    const std::string d = "'" + folder + "'";
    std::ofstream ext(folder + "/server.ext");
    ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    ext.close();
    // The order matters: the CA's key and certificate must exist before the last command signs the
    // server's request with them. The Stranger CA signs nothing here, so a client that trusts only
    // that one has to refuse the server.
    const bool made =
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Test CA' -keyout " + d +
            "/ca.key -out " + d + "/ca.crt") &&
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Stranger CA' -keyout " +
            d + "/stranger.key -out " + d + "/stranger.crt") &&
        run("openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout " + d +
            "/server.key -out " + d + "/server.csr") &&
        run("openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + d + "/ca.crt -CAkey " + d +
            "/ca.key -CAcreateserial -extfile " + d + "/server.ext -out " + d + "/server.crt");
    if (!made) {
        problem = "openssl could not make the test certificates";
    }
    return made;
}

bool MqttBroker::start() {
    if (pid > 0) {
        return true;
    }
    const std::string conf = folder + "/mosquitto.conf";
    pid = fork();
    if (pid == 0) {
        // Appending keeps the output of earlier starts when the broker is restarted.
        const int out =
            ::open((folder + "/broker.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // An exec call returns only when it failed, so the fixed path is the second try and 127
        // the end when neither works.
        execlp("mosquitto", "mosquitto", "-c", conf.c_str(), (char*)nullptr);
        execl("/usr/sbin/mosquitto", "mosquitto", "-c", conf.c_str(), (char*)nullptr);
        _exit(127);
    }
    if (pid < 0 || !waitForPort()) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        problem = "mosquitto did not start (see " + folder + "/broker.out)";
        return false;
    }
    return true;
}

bool MqttBroker::waitForPort() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // A child that has already ended, say over a bad configuration, is noticed here at once
        // instead of after the full 30 seconds.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return false;
        }
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(brokerPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // An accepted connection is the sign that the broker is ready; it is closed without a word
        // of MQTT.
        const bool reached =
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (reached) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void MqttBroker::stop() {
    if (pid > 0) {
        // SIGTERM lets the broker save its sessions and queued messages before it ends. Waiting
        // for the end means that a following start() finds the port given up and the stored file
        // complete.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

MqttBroker::~MqttBroker() {
    // The broker goes first because it writes into the folder. The error code keeps a failed
    // removal from throwing out of the destructor.
    stop();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
}

MqttProbe::MqttProbe(int port, const std::string& topic) : topic(topic) {
    libraryOnce();
    // Without an id the library makes one up, and the clean session means the broker keeps nothing
    // for the probe between connections. `this` comes back to the callbacks as `self`.
    mosq = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(mosq, onConnect);
    mosquitto_subscribe_callback_set(mosq, onSubscribe);
    mosquitto_message_callback_set(mosq, onMessage);
    mosquitto_reconnect_delay_set(mosq, 1, 2, false);
    // The connection is made by the thread started next, so the callbacks must be set before it
    // and the constructor returns without waiting for the broker.
    mosquitto_connect_async(mosq, "127.0.0.1", port, 30);
    mosquitto_loop_start(mosq);
}

MqttProbe::~MqttProbe() {
    // Disconnecting lets the network thread finish, and stopping without force waits for it. Only
    // then can the client be destroyed, since the callbacks use this object.
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
}

void MqttProbe::onConnect(struct mosquitto* m, void* self, int rc) {
    auto* probe = static_cast<MqttProbe*>(self);
    if (rc == 0 && !probe->topic.empty()) {
        // Done on each successful connection, because a clean session loses its subscription when
        // the broker restarts. With an empty topic the probe only publishes.
        mosquitto_subscribe(m, nullptr, probe->topic.c_str(), 1);
    }
}

void MqttProbe::onSubscribe(struct mosquitto*, void* self, int, int, const int*) {
    auto* probe = static_cast<MqttProbe*>(self);
    std::lock_guard guard(probe->lock);
    // Never set back, so waitSubscribed() tells of the first subscription and not of one renewed
    // after a restart.
    probe->subscribed = true;
    probe->arrived.notify_all();
}

void MqttProbe::onMessage(struct mosquitto*, void* self, const struct mosquitto_message* m) {
    auto* probe = static_cast<MqttProbe*>(self);
    std::lock_guard guard(probe->lock);
    // The library frees the message after the callback, so all is copied; the payload goes by its
    // length, as it may hold zero bytes.
    probe->received.push_back(
        {m->topic, std::string(static_cast<const char*>(m->payload), size_t(m->payloadlen)),
         m->retain});
    probe->arrived.notify_all();
}

bool MqttProbe::waitSubscribed(int timeoutMs) {
    std::unique_lock guard(lock);
    // Returns at once when the subscription is already confirmed, and false when the limit passes
    // first.
    return arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [this] { return subscribed; });
}

std::vector<MqttMessage> MqttProbe::messages(const std::string& only) {
    std::lock_guard guard(lock);
    std::vector<MqttMessage> found;
    for (const MqttMessage& m : received) {
        if (only.empty() || m.topic == only) {
            found.push_back(m);
        }
    }
    return found;
}

std::vector<MqttMessage> MqttProbe::waitFor(size_t count, const std::string& only, int timeoutMs) {
    {
        // The block gives the lock back before messages() takes it; locking the same mutex twice
        // in one thread would hang.
        std::unique_lock guard(lock);
        arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            size_t n = 0;
            for (const MqttMessage& m : received) {
                n += only.empty() || m.topic == only;
            }
            return n >= count;
        });
    }
    // After a timeout this holds fewer than `count` messages, and it can hold more when others
    // arrived, so the caller has to check the size.
    return messages(only);
}

bool MqttProbe::publish(const std::string& topic, const std::string& payload, bool retain) {
    // True means that the library took the message, not that the broker has confirmed it; the
    // network thread handles the QoS 1 exchange.
    return mosquitto_publish(mosq, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1,
                             retain) == MOSQ_ERR_SUCCESS;
}
