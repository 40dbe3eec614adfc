/*
 * Runs a real radicale process for a test and talks to it over HTTP. The constructor makes a
 * temporary folder, picks a port, writes the configuration and calls start(), which forks the
 * server and waits until the port accepts connections. A step that fails leaves its reason in
 * problem and pid at -1, so a test asks ok() first. makeBook(), put() and remove() go through
 * send(), while fill() writes straight into the storage folder and does not need the server to
 * answer.
 */
#include "tests/support/RadicaleServer.h"

#include "tests/support/LoopbackListener.h"

#include <curl/curl.h>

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

// The shell's own lookup decides, through the exit status of command -v. The name is pasted into
// the command line, so it has to be a plain word.
bool onPath(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Reports everything as taken: libcurl treats a smaller count as a write error, and send() would
// then return 0 instead of the status.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

} // namespace

// The parameter hides the member of the same name and has been moved from when the body runs,
// which is why the body reads this->options.
RadicaleServer::RadicaleServer(RadicaleOptions options) : options(std::move(options)) {
    char pattern[] = "/tmp/ringtrak-radicale-XXXXXX";
    if (!mkdtemp(pattern)) {
        problem = "no temporary folder for Radicale";
        return;
    }
    folder = pattern;
    if (!onPath("radicale")) {
        problem = "radicale is not installed (scripts/install-deps.sh)";
        return;
    }
    try {
        uint16_t free = 0;
        // Only the port number left in `free` is wanted; the listener is closed at once because
        // radicale has to bind that port itself.
        const int fd = listenOnLoopback(free, 1, "the test CardDAV server");
        ::close(fd);
        serverPort = free;
    } catch (const std::exception& e) {
        problem = e.what();
        return;
    }
    std::ofstream(folder + "/users") << this->options.user << ":" << this->options.password << "\n";
    std::ofstream conf(folder + "/config");
    conf << "[server]\nhosts = 127.0.0.1:" << serverPort << "\n";
    if (this->options.tls) {
        // The configuration names the certificate files, so they must exist before the server
        // starts. On failure problem is already set and nothing is started.
        if (!prepareTls()) {
            return;
        }
        conf << "ssl = True\ncertificate = " << folder << "/server.crt\nkey = " << folder
             << "/server.key\n";
    }
    conf << "[auth]\ntype = htpasswd\nhtpasswd_filename = " << folder
         << "/users\nhtpasswd_encryption = plain\ndelay = 0\n"
         << "[rights]\ntype = owner_only\n"
         << "[storage]\nfilesystem_folder = " << folder << "/storage\n"
         << "[web]\ntype = none\n"
         << "[logging]\nlevel = warning\n";
    // Closing flushes the text to disk; the child started next reads the file by its path.
    conf.close();
    start();
}

std::string RadicaleServer::url() const {
    return std::string(options.tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(serverPort) + "/";
}

std::string RadicaleServer::bookUrl(const std::string& name) const {
    return url() + options.user + "/" + name + "/";
}

bool RadicaleServer::prepareTls() {
    if (!onPath("openssl")) {
        problem = "openssl is not installed";
        return false;
    }
    const std::string d = "'" + folder + "'";
    std::ofstream(folder + "/server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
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

// Does nothing when the server already runs. Otherwise the configuration file written by the
// constructor is used again, so port and storage stay the same.
bool RadicaleServer::start() {
    if (pid > 0) {
        return true;
    }
    const std::string conf = folder + "/config";
    const std::string out = folder + "/server.out";
    pid = fork();
    if (pid == 0) {
        // Append mode keeps the output of earlier runs when a test stops and restarts the server.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execlp("radicale", "radicale", "--config", conf.c_str(), (char*)nullptr);
        // Reached only when execlp fails. _exit leaves without running the test program's exit
        // handlers in the child; waitForPort() sees the child end.
        _exit(127);
    }
    if (pid < 0 || !waitForPort()) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        problem = "radicale did not start (see " + out + ")";
        return false;
    }
    return true;
}

// Ready means that a TCP connect succeeds, tried about every 20 ms for up to 30 seconds.
bool RadicaleServer::waitForPort() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // A server that has exited will not open the port, so the wait ends here instead of
        // running out the 30 seconds.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return false;
        }
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(serverPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

// Waits for the process to end, so the port is no longer held by it when start() runs again. The
// folder stays, and with it the stored books.
void RadicaleServer::stop() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

RadicaleServer::~RadicaleServer() {
    stop();
    if (!folder.empty()) {
        // With an error code remove_all reports a failure there instead of throwing, which must
        // not happen in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
}

// Returns the HTTP status, or 0 when the transfer itself failed, such as on a refused connection,
// a bad certificate or the 30 second timeout.
long RadicaleServer::send(const std::string& method, const std::string& url,
                          const std::string& body, const char* contentType) {
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, options.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, options.password.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    if (options.tls) {
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile().c_str());
    }
    curl_slist* headers = nullptr;
    if (contentType) {
        headers = curl_slist_append(headers, contentType);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    }
    if (!body.empty()) {
        // libcurl keeps only the pointer here, so body has to live until the transfer is over.
        // Setting it selects a POST, whose method word CURLOPT_CUSTOMREQUEST replaces, for example
        // with PUT.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK) {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return status;
}

// Only 201 (created) counts as success. displayName goes into the XML unchanged, so it has to be
// valid XML text already.
bool RadicaleServer::makeBook(const std::string& name, const std::string& displayName) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<d:mkcol xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\"><d:set><d:prop>"
        "<d:resourcetype><d:collection/><card:addressbook/></d:resourcetype>"
        "<d:displayname>" +
        displayName + "</d:displayname></d:prop></d:set></d:mkcol>";
    return send("MKCOL", bookUrl(name), body, "Content-Type: application/xml") == 201;
}

bool RadicaleServer::put(const std::string& book, const std::string& file,
                         const std::string& vcard) {
    const long status = send("PUT", bookUrl(book) + file, vcard, "Content-Type: text/vcard");
    // HTTP lets a PUT answer 201 for a new resource and 204 for a replaced one.
    return status == 201 || status == 204;
}

bool RadicaleServer::remove(const std::string& book, const std::string& file) {
    const long status = send("DELETE", bookUrl(book) + file, "", nullptr);
    return status == 200 || status == 204;
}

bool RadicaleServer::fill(const std::string& book, const std::string& displayName,
                          const std::vector<std::pair<std::string, std::string>>& cards) {
    const std::string at = folder + "/storage/collection-root/" + options.user + "/" + book;
    std::error_code ec;
    std::filesystem::create_directories(at, ec);
    if (ec) {
        return false;
    }
    // This file marks the folder as an address book. An existing one is kept, so displayName has
    // no effect on a book that is already there.
    if (!std::filesystem::exists(at + "/.Radicale.props")) {
        std::ofstream(at + "/.Radicale.props")
            << "{\"D:displayname\": \"" << displayName << "\", \"tag\": \"VADDRESSBOOK\"}";
    }
    for (const auto& [name, text] : cards) {
        // Binary mode writes the CRLF line ends of a vCard as they are. A failure ends the loop,
        // and cards written before it stay.
        std::ofstream out(at + "/" + name, std::ios::binary);
        out << text;
        if (!out) {
            return false;
        }
    }
    return true;
}

// The whole name goes into the family name field: "Anna Berg" gives FN:Anna Berg and N:Anna
// Berg;;;; with the other four parts empty.
std::string RadicaleServer::card(const std::string& uid, const std::string& name,
                                 const std::string& number) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name +
           ";;;;\r\nTEL;TYPE=CELL:" + number + "\r\nEND:VCARD\r\n";
}
