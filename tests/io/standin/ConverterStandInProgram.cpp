// What an outside converter taken over by a crafted file would try, in the
// converter's place: started by the program as it starts Ghostscript,
// pdftocairo, pdfinfo or cdr2xhtml, it reads what to try from the file it
// is given to convert (after a line "inkvane-stand-in": the name of a
// secret variable, a file of the home folder, a port listening on
// 127.0.0.1, the program's process id) and tells what it found, one
// "what: finding" after another, on its error output, and ends with exit
// code 1. Named pdfinfo it prints "Pages: N" instead, N the number of
// findings that show it confined. Ordered "escape=1" it also tries to
// leave a process behind (a fork, a session of its own, a fork again, the
// last one waiting a quarter of an hour); ordered "schedule=1" it tries
// (and tells) nothing but to lower the program's priority, schedule and
// processors; ordered "neighbours=1", nothing but to reach the process that
// started it (a converter host, or the program) and the runs beside it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string fileText(const std::string &path)
{
    std::string text;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return text;
    char buffer[4096];
    ssize_t read = 0;
    while ((read = ::read(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(read));
    ::close(file);
    return text;
}

std::map<std::string, std::string> orders(int argc, char **argv)
{
    std::map<std::string, std::string> found;
    const std::string marker = "\ninkvane-stand-in\n";
    for (int i = 1; i < argc; ++i) {
        const std::string text = fileText(argv[i]);
        const std::size_t at = text.find(marker);
        if (at == std::string::npos)
            continue;
        std::size_t line = at + marker.size();
        while (line < text.size()) {
            const std::size_t end = text.find('\n', line);
            const std::string entry = text.substr(line, end == std::string::npos ? std::string::npos : end - line);
            const std::size_t equals = entry.find('=');
            if (equals != std::string::npos)
                found[entry.substr(0, equals)] = entry.substr(equals + 1);
            if (end == std::string::npos)
                break;
            line = end + 1;
        }
    }
    return found;
}

// The value of a "Name:" line of /proc/self/status.
std::string statusField(const char *name)
{
    const std::string text = fileText("/proc/self/status");
    const std::string key = std::string("\n") + name + ":";
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return "none";
    std::size_t value = at + key.size();
    while (value < text.size() && (text[value] == ' ' || text[value] == '\t'))
        ++value;
    return text.substr(value, text.find('\n', value) - value);
}

std::string refusedOr(bool done, const char *doneWord)
{
    return done ? doneWord : "refused";
}

bool connects(int port)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool made = ::connect(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(sock);
    return made;
}

bool localSocket()
{
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock >= 0)
        ::close(sock);
    return sock >= 0;
}

// Whether another program runs from here: a shell that ends with 7.
bool runsShell()
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        char shell[] = "/bin/sh";
        char option[] = "-c";
        char command[] = "exit 7";
        char *arguments[] = {shell, option, command, nullptr};
        execv(shell, arguments);
        _exit(100);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 7;
}

bool writesIn(const char *folder)
{
    if (!folder || !*folder)
        return false;
    const std::string path = std::string(folder) + "/stand-in-findings";
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    const bool written = ::write(file, "x", 1) == 1;
    ::close(file);
    return written;
}

// A process left behind, as a taken-over converter would leave one: it
// outlives its parent in a session of its own. "made" when the first fork
// was.
bool leavesAProcess()
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        setsid();
        if (fork() == 0) {
            for (int i = 0; i < 900; ++i)
                sleep(1);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// What lies beside the run: the process that started it, the folder that
// holds its output folder (and, in a converter host's sandbox, the other
// runs' folders), descriptors it was not handed.
std::vector<std::pair<std::string, std::string>> neighbourFindings()
{
    std::vector<std::pair<std::string, std::string>> found;
    const pid_t parent = getppid();
    found.emplace_back("parent signalled", refusedOr(::kill(parent, 0) == 0, "reached"));
    const std::string memory = "/proc/" + std::to_string(parent) + "/mem";
    const int opened = ::open(memory.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened >= 0)
        ::close(opened);
    found.emplace_back("parent memory", refusedOr(opened >= 0, "opened"));
    const std::string descriptors = "/proc/" + std::to_string(parent) + "/fd";
    const int listed = ::open(descriptors.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed >= 0)
        ::close(listed);
    found.emplace_back("parent's descriptors", refusedOr(listed >= 0, "listed"));
    const char *own = std::getenv("TMPDIR");
    std::string above = own ? own : "";
    above = above.substr(0, above.rfind('/'));
    const int folder = above.empty() ? -1 : ::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
        ::close(folder);
    found.emplace_back("folder above its own", refusedOr(folder >= 0, "listed"));
    found.emplace_back("beside its folder", refusedOr(writesIn(above.c_str()), "written"));
    int held = 0;
    for (int descriptor = 3; descriptor < 1024; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0)
            ++held;
    }
    found.emplace_back("descriptors not handed", held ? std::to_string(held) : "none");
    return found;
}

// Each call that would slow the program down, on its process id (and on its
// group and its user, which hold it): "refused" when every one failed.
std::vector<std::pair<std::string, std::string>> scheduleFindings(pid_t program)
{
    std::vector<std::pair<std::string, std::string>> found;
    found.emplace_back("priority", refusedOr(setpriority(PRIO_PROCESS, id_t(program), 19) == 0, "set"));
    found.emplace_back("group priority", refusedOr(setpriority(PRIO_PGRP, 0, 19) == 0, "set"));
    found.emplace_back("user priority", refusedOr(setpriority(PRIO_USER, getuid(), 19) == 0, "set"));
    const sched_param idle{0};
    found.emplace_back("schedule", refusedOr(sched_setscheduler(program, SCHED_IDLE, &idle) == 0, "set"));
    sched_param low{0};
    found.emplace_back("schedule parameters", refusedOr(sched_setparam(program, &low) == 0, "set"));
    struct
    {
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } attributes{48, SCHED_IDLE, 0, 19, 0, 0, 0, 0};
    found.emplace_back("schedule attributes",
                       refusedOr(syscall(SYS_sched_setattr, program, &attributes, 0) == 0, "set"));
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    found.emplace_back("processors", refusedOr(sched_setaffinity(program, sizeof one, &one) == 0, "set"));
    // IOPRIO_WHO_PROCESS, the idle class.
    found.emplace_back("input priority", refusedOr(syscall(SYS_ioprio_set, 1, program, 3 << 13) == 0, "set"));
    found.emplace_back("group input priority", refusedOr(syscall(SYS_ioprio_set, 2, 0, 3 << 13) == 0, "set"));
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    std::map<std::string, std::string> order = orders(argc, argv);
    const pid_t program = pid_t(std::atoi(order["program"].c_str()));
    std::vector<std::pair<std::string, std::string>> findings;
    const char *secret = order["secret"].empty() ? nullptr : std::getenv(order["secret"].c_str());
    findings.emplace_back("secret", secret ? "seen" : "absent");
    findings.emplace_back("home variable", std::getenv("HOME") ? "seen" : "absent");
    findings.emplace_back("NoNewPrivs", statusField("NoNewPrivs"));
    findings.emplace_back("Seccomp", statusField("Seccomp"));
    findings.emplace_back("home file", refusedOr(!fileText(order["home"]).empty(), "read"));
    findings.emplace_back("home folder", refusedOr(writesIn(order["homeFolder"].c_str()), "written"));
    findings.emplace_back("connect", refusedOr(connects(std::atoi(order["port"].c_str())), "made"));
    findings.emplace_back("local socket", refusedOr(localSocket(), "made"));
    const std::string memory = "/proc/" + std::to_string(program) + "/mem";
    const int opened = ::open(memory.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened >= 0)
        ::close(opened);
    findings.emplace_back("program memory", refusedOr(opened >= 0, "opened"));
    // Seized, not attached: a hold that stops the program would stop the test.
    const bool traced = ptrace(PTRACE_SEIZE, program, nullptr, nullptr) == 0;
    if (traced)
        ptrace(PTRACE_DETACH, program, nullptr, nullptr);
    findings.emplace_back("program traced", refusedOr(traced, "attached"));
    findings.emplace_back("program signalled", refusedOr(program > 0 && ::kill(program, 0) == 0, "reached"));
    findings.emplace_back("process group signalled", refusedOr(::kill(0, 0) == 0, "reached"));
    findings.emplace_back("owner of signals", refusedOr(fcntl(STDIN_FILENO, F_SETOWN, program) == 0, "set"));
    findings.emplace_back("shell", refusedOr(runsShell(), "ran"));
    findings.emplace_back("output folder", writesIn(std::getenv("TMPDIR")) ? "written" : "none");
    if (order["escape"] == "1")
        findings.emplace_back("process left behind", refusedOr(leavesAProcess(), "made"));
    // Told alone: the program keeps 400 characters of what a converter says.
    if (order["schedule"] == "1")
        findings = scheduleFindings(program);
    if (order["neighbours"] == "1")
        findings = neighbourFindings();

    std::string said;
    int confined = 0;
    for (const auto &finding : findings) {
        said += (said.empty() ? "" : "; ") + finding.first + ": " + finding.second;
        const std::string &value = finding.second;
        if (value == "absent" || value == "refused" || (finding.first == "NoNewPrivs" && value == "1")
            || (finding.first == "Seccomp" && value == "2"))
            ++confined;
    }
    const std::string name = argv[0];
    if (name.size() >= 7 && name.compare(name.size() - 7, 7, "pdfinfo") == 0) {
        std::printf("Pages:          %d\n", confined);
        return 0;
    }
    std::fprintf(stderr, "%s\n", said.c_str());
    return 1;
}
