/*
 * Supplies the far ends of SIP calls for tests: a kamailio registrar and proxy, sipp scenarios, a
 * baresip phone, and a certificate authority made with openssl. Each class works in a temporary
 * folder of its own and starts its program through spawn(), which puts the child in its own
 * process group and sends its output to a log file. endGroup() later ends that whole group. Setup
 * problems such as a missing program or a failed start are kept as text in problem, while the logs
 * are read back to wait for events and to explain failures. The sipp functions at namespace level
 * only build scenario XML, which Sipp writes to a file and runs.
 */
#include "tests/support/SipPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

std::string makeFolder(const char* stem) {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string and holds
    // the real path afterwards.
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The fixed path is tried first, and PATH is searched only when nothing executable is there. Empty
// PATH entries are skipped.
bool onPath(const char* program, const char* fallback) {
    if (access(fallback, X_OK) == 0)
        return true;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened reads as an empty string, which lets callers read a log that does
// not exist yet.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ends a child started in a process group of its own, and what it started.
void endGroup(pid_t& pid) {
    // A pid of 0 or less means nothing is running. It must not reach kill(): -pid would then be 0
    // or positive and name the caller's own group or some other process.
    if (pid <= 0)
        return;
    // The negative number addresses the whole group, so helper processes the child started get the
    // signal too.
    kill(-pid, SIGTERM);
    // 100 rounds of 30 ms give the child about three seconds to end by itself before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Marks the child as gone for the caller, since pid is a reference. A second call then returns
    // at once.
    pid = -1;
}

// Runs in `dir`, where sipp leaves the logs it writes beside itself.
pid_t spawn(const std::vector<std::string>& argv, const std::string& logPath,
            const std::string& dir, int input = -1) {
    // Returns the child's pid, or -1 when fork failed. A program that cannot be executed still
    // gives a valid pid; it shows up later as exit status 127.
    const pid_t child = fork();
    if (child == 0) {
        // Done here and again in the parent, because either may run first. Whichever comes first,
        // the group exists before the program starts and before the parent signals it.
        setpgid(0, 0);
        // A test ended by its time limit takes its peers with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Without an input descriptor the program reads /dev/null, so it gets end of file instead
        // of sharing the test's terminal.
        const int none = input >= 0 ? input : open("/dev/null", O_RDONLY);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        if (none >= 0)
            dup2(none, 0);
        // execvp wants an array of char* that ends in a null pointer. The strings belong to argv,
        // which outlives the call.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (child > 0)
        setpgid(child, child);
    return child;
}

} // namespace

// Finds one port number that is free for both UDP and TCP, as kamailio listens on both with the
// same number. Both sockets are closed before returning, so the port is not reserved for the
// caller. Throws after 50 failed attempts.
int freeSipPort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        // Port 0 in the address lets the system choose; getsockname then writes the chosen number
        // into `a`, which the TCP bind below reuses.
        if (bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(udp, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            close(udp);
            continue;
        }
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const bool both = bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // The UDP socket is held until the TCP bind has been tried, so that both were bound at the
        // same moment.
        close(tcp);
        close(udp);
        if (both)
            return ntohs(a.sin_port);
    }
    throw std::runtime_error("no free SIP port on 127.0.0.1");
}

// Writes the user table and the configuration, then starts the server. When kamailio is missing,
// folder stays empty, which start() and the destructor take as nothing to do.
Kamailio::Kamailio(Options opts, Tls tls) : options(std::move(opts)), tlsFiles(std::move(tls)) {
    if (!onPath("kamailio", "/usr/sbin/kamailio")) {
        problem = "kamailio is not installed (scripts/install-deps.sh installs it)";
        return;
    }
    folder = makeFolder("ringtrak-kamailio");
    sipPort = freeSipPort();
    std::filesystem::create_directories(folder + "/db");
    // db_text keeps a table as a text file with the table's name. This one records the version of
    // the subscriber table's layout.
    writeFile(folder + "/db/version", "table_name(str) table_version(int) \nsubscriber:7\n");
    std::string subscribers =
        "id(int,auto) username(str) domain(str) password(str) ha1(str,null) ha1b(str,null) \n";
    int id = 1;
    // User anna with password secret becomes the row "1:anna:pbx.test:secret:::". Both ha1 columns
    // stay empty because calculate_ha1 below lets kamailio work the hash out from the plain
    // password. A colon separates columns, so names and passwords must not contain one.
    for (const auto& [user, password] : options.subscribers)
        subscribers += std::to_string(id++) + ":" + user + ":pbx.test:" + password + ":::\n";
    writeFile(folder + "/db/subscriber", subscribers);
    const std::string port = std::to_string(sipPort);
    std::string tlsConfig;
    // TLS is switched on by a certificate being given, and it gets a port of its own beside the
    // one for UDP and TCP.
    if (!tlsFiles.certificate.empty()) {
        tlsListenPort = freeSipPort();
        tlsConfig = "enable_tls=yes\nlisten=tls:127.0.0.1:" + std::to_string(tlsListenPort) +
                    "\nloadmodule \"/usr/lib/x86_64-linux-gnu/kamailio/modules/tls.so\"\n";
        const auto profile = [](const std::string& certificate, const std::string& key) {
            return "method = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n"
                   "certificate = " +
                   certificate + "\nprivate_key = " + key + "\n";
        };
        std::string profiles = "[server:default]\n" + profile(tlsFiles.certificate, tlsFiles.key);
        // With a server name set, clients that ask for that name in the TLS handshake get the
        // second certificate, and others the default one.
        if (!tlsFiles.serverName.empty())
            profiles += "\n[server:any]\n" + profile(tlsFiles.namedCertificate, tlsFiles.namedKey) +
                        "server_name = " + tlsFiles.serverName + "\n";
        writeFile(folder + "/tls.cfg", profiles);
        tlsConfig += "modparam(\"tls\", \"config\", \"" + folder + "/tls.cfg\")\n";
    }
    // The route answers OPTIONS without a user part itself, which waitUntilAnswering() relies on.
    // REGISTER is logged before the password check, so a registration that is first challenged and
    // then accepted leaves two "register" lines. Calls go to the registered contact, or get 404
    // when there is none. With connectsBack set, a TLS connection gets no alias, so calls are not
    // tied to the connection the phone registered on.
    writeFile(
        folder + "/kamailio.cfg",
        "#!KAMAILIO\n"
        "debug=2\nlog_stderror=yes\nchildren=1\ntcp_children=1\n"
        "listen=udp:127.0.0.1:" +
            port + "\nlisten=tcp:127.0.0.1:" + port + "\n" + tlsConfig +
            "alias=\"pbx.test\"\nauto_aliases=no\n"
            "mpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
            "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"rr.so\"\n"
            "loadmodule \"pv.so\"\nloadmodule \"maxfwd.so\"\nloadmodule \"usrloc.so\"\n"
            "loadmodule \"registrar.so\"\nloadmodule \"textops.so\"\n"
            "loadmodule \"siputils.so\"\nloadmodule \"xlog.so\"\nloadmodule \"db_text.so\"\n"
            "loadmodule \"auth.so\"\nloadmodule \"auth_db.so\"\n"
            "modparam(\"auth_db\", \"db_url\", \"text://" +
            folder +
            "/db\")\n"
            "modparam(\"auth_db\", \"calculate_ha1\", 1)\n"
            "modparam(\"auth_db\", \"password_column\", \"password\")\n"
            "modparam(\"auth_db\", \"load_credentials\", \"\")\n"
            "modparam(\"usrloc\", \"db_mode\", 0)\n"
            "modparam(\"registrar\", \"min_expires\", 1)\n"
            "modparam(\"registrar\", \"max_expires\", " +
            std::to_string(options.maxExpires) +
            ")\n"
            "request_route {\n"
            "  if (!mf_process_maxfwd_header(\"10\")) { sl_send_reply(\"483\", \"Too Many Hops\"); "
            "exit; }\n"
            "  if (is_method(\"OPTIONS\") && uri == myself && $rU == $null) {\n"
            "    sl_send_reply(\"200\", \"Keepalive\"); exit;\n"
            "  }\n"
            "  if (is_method(\"REGISTER\")) {\n"
            "    xlog(\"L_NOTICE\", \"register $fU\\n\");\n"
            "    if (!auth_check(\"$fd\", \"subscriber\", \"1\")) { auth_challenge(\"$fd\", "
            "\"0\"); exit; }\n"
            // A phone's calls come back over the connection it registered on.
            "    if (proto == TCP" +
            std::string(tlsFiles.connectsBack ? "" : " || proto == TLS") +
            ") force_tcp_alias();\n"
            "    if (!save(\"location\")) sl_reply_error();\n"
            "    exit;\n"
            "  }\n"
            "  if (is_method(\"CANCEL\")) { if (t_check_trans()) t_relay(); exit; }\n"
            "  if (!is_method(\"ACK\")) t_check_trans();\n"
            "  if (has_totag()) { loose_route(); t_relay(); exit; }\n"
            "  if (is_method(\"ACK\")) { if (t_check_trans()) t_relay(); exit; }\n"
            "  if (is_method(\"INVITE\")) {\n"
            "    if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Found\"); exit; }\n"
            "    t_relay(); exit;\n"
            "  }\n"
            "  sl_send_reply(\"405\", \"Method Not Allowed\");\n"
            "}\n");
    start();
}

Kamailio::~Kamailio() {
    stop();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

bool Kamailio::start() {
    if (folder.empty())
        return false;
    // Appended to, so that a restart keeps what the first run logged.
    const std::string log = folder + "/kamailio.log";
    const std::string previous = readFile(log);
    // -DD keeps kamailio in the foreground, so pid is its main process and not a parent that exits
    // early. spawn() truncates run.log, so stop() must have saved the previous run's output by
    // then.
    pid = spawn({"kamailio", "-f", folder + "/kamailio.cfg", "-DD", "-E", "-Y", folder, "-m", "256",
                 "-M", "4"},
                folder + "/run.log", folder);
    writeFile(log, previous);
    // The start of the log goes into problem, at most 2000 characters. If kamailio had already
    // ended, pid is -1 here and endGroup() has nothing to do.
    if (pid <= 0 || !waitUntilAnswering()) {
        problem = "kamailio did not start: " + readFile(folder + "/run.log").substr(0, 2000);
        endGroup(pid);
        return false;
    }
    return true;
}

void Kamailio::stop() {
    if (pid <= 0)
        return;
    endGroup(pid);
    // Saved only after the group has ended, so that the last lines written during shutdown are
    // included.
    std::ofstream(folder + "/kamailio.log", std::ios::app) << readFile(folder + "/run.log");
}

// Counts lines that contain `part`, each once however often it occurs there. It is a plain
// substring search, so "register anna" also finds "register anna2".
size_t Kamailio::logCount(const std::string& part) const {
    std::stringstream lines(readFile(folder + "/kamailio.log") + readFile(folder + "/run.log"));
    size_t n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line.find(part) != std::string::npos;
    return n;
}

// An open port is not enough, as kamailio must also process requests. Up to 100 OPTIONS requests
// are sent, each given 200 ms for an answer, which makes about 20 seconds in all.
bool Kamailio::waitUntilAnswering() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(sipPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    bool answered = false;
    for (int i = 0; i < 100 && !answered; ++i) {
        int status;
        // waitpid has collected the ended process here, so its number may be given to another one;
        // -1 keeps endGroup() from signalling it.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        // Each probe has its own branch and Call-ID, so kamailio sees a new request and not a
        // repeat. The rport parameter has the reply sent to the port the probe came from instead
        // of the 9 in the Via.
        const std::string options =
            "OPTIONS sip:127.0.0.1:" + std::to_string(sipPort) +
            " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;rport;branch=z9hG4bKp" + std::to_string(i) +
            "\r\nFrom: <sip:probe@pbx.test>;tag=1\r\n"
            "To: <sip:127.0.0.1>\r\nCall-ID: probe" +
            std::to_string(i) +
            "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n"
            "Content-Length: 0\r\n\r\n";
        sendto(fd, options.data(), options.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        char buffer[2048];
        // Any datagram that is not empty counts as an answer; its status is not looked at.
        answered = recv(fd, buffer, sizeof buffer, 0) > 0;
    }
    close(fd);
    return answered;
}

// Makes a self-signed CA certificate and key in a new folder, good for two days. The key usage
// allows signing certificates, which issue() needs.
TestAuthority::TestAuthority(const std::string& name) {
    if (!onPath("openssl", "/usr/bin/openssl")) {
        problem = "openssl is not installed";
        return;
    }
    folder = makeFolder("ringtrak-ca");
    ca = folder + "/ca.pem";
    caKey = folder + "/ca.key";
    if (!openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", caKey, "-out", ca, "-days", "2", "-subj", "/CN=" + name,
                  "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"}))
        problem =
            "openssl could not make a certificate authority: " + readFile(folder + "/openssl.log");
}

TestAuthority::~TestAuthority() {
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

// Runs openssl and waits for it without a time limit. True only for a normal exit with status 0.
// The log is truncated at each call, so after a failure it holds the output of the failing command
// alone.
bool TestAuthority::openssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t child = spawn(argv, folder + "/openssl.log", folder);
    int status = -1;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TestAuthority::Issued TestAuthority::issue(const std::string& name,
                                           const std::string& subjectAltName) {
    Issued issued{folder + "/" + name + ".pem", folder + "/" + name + ".key"};
    const std::string request = folder + "/" + name + ".csr";
    const std::string extensions = folder + "/" + name + ".ext";
    // The extensions go through a file because they are added at signing; the request itself
    // carries only the subject.
    writeFile(extensions, "subjectAltName=" + subjectAltName +
                              "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // The || chain stops at the first failure, so no certificate is signed from a request that was
    // not made.
    if (!ok() ||
        !openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", issued.key, "-out", request, "-subj", "/CN=" + name}) ||
        !openssl({"x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey, "-CAcreateserial",
                  "-out", issued.certificate, "-days", "2", "-extfile", extensions}))
        problem = "openssl could not issue a certificate: " + readFile(folder + "/openssl.log");
    return issued;
}

Sipp::Sipp() : folder(makeFolder("ringtrak-sipp")) {}

Sipp::~Sipp() {
    // sipp must have ended before its folder goes, as it runs and writes there.
    endGroup(pid);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

bool Sipp::available(std::string& why) {
    if (onPath("sipp", "/usr/bin/sipp"))
        return true;
    why = "sipp is not installed (scripts/install-deps.sh installs it)";
    return false;
}

// True means only that the process was forked. Whether sipp found its scenario valid and the call
// went as written is known from finish().
bool Sipp::startBackground(const std::string& scenario, const std::string& target,
                           const std::vector<std::string>& arguments,
                           const std::string& localAddress) {
    // The counter is shared by all Sipp objects in the process, so a scenario file never
    // overwrites an earlier one.
    static int runs = 0;
    const std::string name = folder + "/scenario" + std::to_string(++runs) + ".xml";
    writeFile(name, scenario);
    // sipp gives up by itself after 120 seconds. -trace_err writes the error file that finish()
    // collects, and the caller's arguments come last.
    std::vector<std::string> argv = {"sipp",       target,     "-sf",      name,   "-i",
                                     localAddress, "-nostdin", "-timeout", "120s", "-trace_err"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid = spawn(argv, folder + "/sipp.log", folder);
    return pid > 0;
}

// Waits for sipp and gathers its logs. Returns false at once, leaving log as it was, when nothing
// is running.
bool Sipp::finish(int timeoutSeconds) {
    if (pid <= 0)
        return false;
    int status = -1;
    bool ended = false;
    // Polls every 50 ms, 20 times a second: a limit of 10 seconds means 200 rounds. A sipp still
    // running after that is ended and counts as failed.
    for (int i = 0; i < timeoutSeconds * 20 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended)
        pid = -1;
    else
        endGroup(pid);
    log = readFile(folder + "/sipp.log");
    // sipp names its error files after the scenario and its pid, so they are found by their
    // ending. Those of earlier runs of this object are still in the folder and are added too.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().string().find("_errors.log") != std::string::npos)
            log += readFile(entry.path().string());
    // sipp exits with 0 only when its calls succeeded; an end by a signal is a failure as well.
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Sipp::run(const std::string& scenario, const std::string& target,
               const std::vector<std::string>& arguments, int timeoutSeconds,
               const std::string& localAddress) {
    return startBackground(scenario, target, arguments, localAddress) && finish(timeoutSeconds);
}

namespace {

std::string header(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"ringtrak\">\n" +
           body + "</scenario>\n";
}

// The INVITE's branch, shared by its CANCEL and the ACK of a failure.
const char* InviteBranch = "z9hG4bK-[pid]-[call_number]-inv";

// Builds the opening INVITE. sipp fills in the bracketed words, with [service] taken from its -s
// argument. `extra` is put between two header lines, so it has to be empty or whole lines that
// each end in a newline.
std::string invite(const std::string& fromUser, const std::string& displayName,
                   const std::string& extra) {
    // The name Anna gives From: "Anna" <sip:...>; without a name the quotes are left out too.
    const std::string name = displayName.empty() ? "" : "\"" + displayName + "\" ";
    return std::string("<send retrans=\"500\"><![CDATA[\n") +
           "INVITE sip:[service]@pbx.test SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=" +
           InviteBranch +
           "\n"
           "From: " +
           name + "<sip:" + fromUser +
           "@pbx.test>;tag=[pid]-[call_number]\n"
           "To: <sip:[service]@pbx.test>\n"
           "Call-ID: [call_id]\n"
           "CSeq: 1 INVITE\n"
           "Contact: <sip:caller@[local_ip]:[local_port]>\n"
           "Max-Forwards: 70\n" +
           extra + "Content-Length: 0\n\n]]></send>\n";
}

// Builds a request that follows the INVITE. With sameBranch it belongs to the INVITE's own
// transaction, as SIP demands of a CANCEL and of the ACK for a failure. Otherwise it is a new
// transaction, used after a 200.
std::string inDialog(const char* method, int cseq, bool sameBranch) {
    // A request after the answer goes to the answering phone's Contact.
    const bool afterAnswer = !sameBranch;
    // A CANCEL repeats the INVITE's To without a tag, while the other requests carry the tag the
    // phone answered with. [next_url] is known only if the scenario received the 200 with
    // rrs="true".
    return std::string("<send><![CDATA[\n") + method +
           (afterAnswer ? " [next_url] SIP/2.0\n" : " sip:[service]@pbx.test SIP/2.0\n") +
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=" +
           (sameBranch ? InviteBranch : "[branch]") +
           "\n"
           "From: <sip:caller@pbx.test>;tag=[pid]-[call_number]\n"
           "To: <sip:[service]@pbx.test>" +
           (std::string(method) == "CANCEL" ? "" : "[peer_tag_param]") +
           "\n"
           "Call-ID: [call_id]\n"
           "CSeq: " +
           std::to_string(cseq) + " " + method +
           "\n"
           "Max-Forwards: 70\n"
           "Content-Length: 0\n\n]]></send>\n";
}

} // namespace

// A caller that lets the phone ring for ringMs and then hangs up. The 200 answers the CANCEL; the
// 487 ends the INVITE and is the one acknowledged, with the INVITE's branch and CSeq 1.
std::string sippCallGivenUp(const std::string& fromUser, const std::string& displayName,
                            const std::string& extra, int ringMs) {
    return header(invite(fromUser, displayName, extra) +
                  "<recv response=\"100\" optional=\"true\"/>\n"
                  "<recv response=\"180\"/>\n"
                  "<pause milliseconds=\"" +
                  std::to_string(ringMs) + "\"/>\n" + inDialog("CANCEL", 1, true) +
                  "<recv response=\"200\"/>\n"
                  "<recv response=\"487\"/>\n" +
                  inDialog("ACK", 1, true));
}

// A caller that is answered, holds the call for 300 ms and hangs up. The ringing responses are
// optional because a phone may answer straight away. The ACK keeps the INVITE's CSeq 1, and the
// BYE, a new request, takes 2.
std::string sippCallAnswered(const std::string& fromUser) {
    return header(invite(fromUser, "", "") +
                  "<recv response=\"100\" optional=\"true\"/>\n"
                  "<recv response=\"180\" optional=\"true\"/>\n"
                  "<recv response=\"183\" optional=\"true\"/>\n"
                  "<recv response=\"200\" rrs=\"true\"/>\n" +
                  inDialog("ACK", 1, false) + "<pause milliseconds=\"300\"/>\n" +
                  inDialog("BYE", 2, false) + "<recv response=\"200\"/>\n");
}

// Registers a phone for 300 seconds in two steps, as the first REGISTER is expected to be refused
// with 401. auth="true" keeps that challenge, and the [authentication] word in the second request
// computes the answer from it. Both share one Call-ID, so CSeq rises from 1 to 2.
std::string sippRegister(const std::string& user, const std::string& password) {
    const std::string registerRequest =
        "REGISTER sip:pbx.test SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From: <sip:" +
        user +
        "@pbx.test>;tag=[pid]reg\n"
        "To: <sip:" +
        user +
        "@pbx.test>\n"
        "Call-ID: [call_id]\n"
        "Contact: <sip:phone@[local_ip]:[local_port]>\n"
        "Expires: 300\n"
        "Max-Forwards: 70\n";
    return header("<send retrans=\"500\"><![CDATA[\n" + registerRequest +
                  "CSeq: 1 REGISTER\nContent-Length: 0\n\n]]></send>\n"
                  "<recv response=\"401\" auth=\"true\"/>\n"
                  "<send retrans=\"500\"><![CDATA[\n" +
                  registerRequest + "CSeq: 2 REGISTER\n[authentication username=" + user +
                  " password=" + password +
                  "]\nContent-Length: 0\n\n]]></send>\n"
                  "<recv response=\"200\"/>\n");
}

// The called phone: rings, answers after answerMs and waits for the caller's BYE. The 180 and the
// 200 add the same To tag, since they belong to one dialog. The BYE already carries that tag, so
// the last reply copies To unchanged. The 200 is repeated until the ACK arrives.
std::string sippAnswerAfter(int answerMs) {
    return header("<recv request=\"INVITE\" crlf=\"true\"/>\n"
                  "<send><![CDATA[\nSIP/2.0 180 Ringing\n[last_Via:]\n[last_From:]\n"
                  "[last_To:];tag=[pid]phone\n[last_Call-ID:]\n[last_CSeq:]\n"
                  "Contact: <sip:phone@[local_ip]:[local_port]>\nContent-Length: 0\n\n]]></send>\n"
                  "<pause milliseconds=\"" +
                  std::to_string(answerMs) +
                  "\"/>\n"
                  "<send retrans=\"500\"><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
                  "[last_To:];tag=[pid]phone\n[last_Call-ID:]\n[last_CSeq:]\n[last_Record-Route:]\n"
                  "Contact: <sip:phone@[local_ip]:[local_port]>\nContent-Length: 0\n\n]]></send>\n"
                  "<recv request=\"ACK\"/>\n"
                  "<recv request=\"BYE\"/>\n"
                  "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
                  "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n");
}

// For calls that must be refused with exactly this status, such as 404 for a user who is not
// registered. It has to be a failure code, because the ACK reuses the INVITE's branch, which is
// right only for those.
std::string sippInviteExpecting(const std::string& fromUser, int status) {
    return header(invite(fromUser, "", "") +
                  "<recv response=\"100\" optional=\"true\"/>\n"
                  "<recv response=\"" +
                  std::to_string(status) + "\"/>\n" + inDialog("ACK", 1, true));
}

Baresip::Baresip(const std::string& user, const std::string& displayName) {
    if (!onPath("baresip", "/usr/bin/baresip")) {
        problem = "baresip is not installed (scripts/install-deps.sh installs it)";
        return;
    }
    folder = makeFolder("ringtrak-baresip");
    // No sound device: a tone as the microphone, and nothing opened to
    // listen; no control module but the console on its standard input, and
    // media bound to 127.0.0.1 as well as signalling.
    writeFile(folder + "/config", "poll_method\tepoll\nnet_interface\t127.0.0.1\n"
                                  "sip_listen\t127.0.0.1:" +
                                      std::to_string(freeSipPort()) +
                                      "\n"
                                      "audio_source\tausine,440\n"
                                      "module_path\t/usr/lib/baresip/modules\n"
                                      "module\tstdio.so\nmodule\tg711.so\nmodule\tausine.so\n"
                                      "module_app\taccount.so\nmodule_app\tmenu.so\n");
    // regint=0 turns registration off, so the phone is called directly at its own address and
    // needs no server.
    writeFile(folder + "/accounts",
              "\"" + displayName + "\" <sip:" + user + "@127.0.0.1>;regint=0\n");
    // A console write to a phone that died fails instead of ending the test.
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    // O_CLOEXEC keeps the writing end out of this phone and of programs started later; a copy held
    // there would prevent end of file on the console when this side closes it.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        problem = "no pipe for baresip";
        return;
    }
    pid = spawn({"baresip", "-f", folder}, folder + "/baresip.log", folder, fds[0]);
    // The phone has its own copy. Were the reading end kept open here, writing to a phone that
    // died would still succeed instead of failing in command().
    close(fds[0]);
    console = fds[1];
    if (pid <= 0 || !waitForOutput("baresip is ready.")) {
        problem = "baresip did not start: " + output().substr(0, 2000);
        endGroup(pid);
    }
}

// Closing the console first gives the phone end of file on its standard input; the folder goes
// last, when nothing writes its log any more.
Baresip::~Baresip() {
    if (console >= 0)
        close(console);
    endGroup(pid);
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

// Sends one console line and adds the newline itself. True means the text went into the pipe, not
// that the phone carried it out; waitForOutput() can tell that.
bool Baresip::command(const std::string& line) {
    if (pid <= 0 || console < 0)
        return false;
    const std::string text = line + "\n";
    return write(console, text.data(), text.size()) == ssize_t(text.size());
}

// Searches the whole log from its beginning each time, so text printed before the call counts and
// the wait returns at once. The limit is checked after a search, so the log is read at least once.
bool Baresip::waitForOutput(const std::string& part, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output().find(part) == std::string::npos) {
        if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            // The phone may have printed the text between the search above and its end, so the log
            // is read once more before giving up.
            return output().find(part) != std::string::npos;
        }
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Everything printed since the start, both standard output and errors, or nothing when no folder
// was made.
std::string Baresip::output() const {
    return folder.empty() ? "" : readFile(folder + "/baresip.log");
}
