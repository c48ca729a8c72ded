// The stand-in as the demo runs it: a child process on a port it picks and names.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sends one raw request and returns the whole answer.
std::string ask(int port, const std::string& request) {
    // Reads until the server closes the connection, so a request must carry "Connection: close";
    // otherwise the read would wait on a connection kept alive. A failed connect gives an empty
    // answer.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return {};
    }
    (void)!write(fd, request.data(), request.size());
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return answer;
}

// firstLine keeps its newline and is empty if the program ended without printing. exitCode stays
// -1 when the program could not be started or was ended by a signal.
struct ProgramRun {
    std::string firstLine;  // of stdout
    int exitCode = -1;
};

// Starts the program with one argument, reads its first line, stops it if it serves.
ProgramRun runWithPort(const std::string& argument) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        // Keeps the program's error messages out of the test's own output.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(out[0]);
        execl(SERVICE_STANDIN_PROGRAM, SERVICE_STANDIN_PROGRAM, argument.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and unflushed output that the
        // child copied from the test process.
        _exit(127);
    }
    // The parent must drop its writing end, or fgets would never see the end of the stream when
    // the program exits without a line.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char first[128] = {};
    ProgramRun run;
    if (fgets(first, sizeof first, lines)) run.firstLine = first;
    // A program that printed nothing is expected to end by itself, and waitpid below waits until
    // it does.
    if (!run.firstLine.empty()) kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    fclose(lines);
    // Even after SIGTERM a normal exit is needed for a code of 0 or more; dying from the signal
    // gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A port nothing listens on right now.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still zero, so the system picks a free one and getsockname reads it
    // back. It is only released, not reserved, so use it at once.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace

TEST(ServiceStandinProgram, ServesOnTheGivenPortAndRefusesOnesThatDoNotExist) {
    const int port = freePort();
    const ProgramRun given = runWithPort(std::to_string(port));
    EXPECT_EQ(given.firstLine, "listening 127.0.0.1:" + std::to_string(port) + "\n");
    EXPECT_EQ(given.exitCode, 0);

    // Some of these would pass for real ports if cut short: 70000 becomes 4464 in 16 bits,
    // 4294967297 becomes 1 in 32 bits, and "80x" reads as 80 if parsing stops at the x. The empty
    // string is an argument too, unlike giving none.
    for (const char* argument : {"70000", "65536", "4294967297", "-1", "port", "80x", ""}) {
        const ProgramRun refused = runWithPort(argument);
        EXPECT_EQ(refused.firstLine, "") << argument;  // nothing claims to listen
        EXPECT_NE(refused.exitCode, 0) << argument;
    }
}

TEST(ServiceStandinProgram, NamesItsPortAndServesTheDemoData) {
    // runWithPort stops the program after its first line, so this test starts its own and keeps it
    // running for the requests.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(SERVICE_STANDIN_PROGRAM, SERVICE_STANDIN_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char first[128] = {};
    // Waits for the line that names the port, so no request is sent before the program has
    // announced it.
    ASSERT_NE(fgets(first, sizeof first, lines), nullptr);
    int port = 0;
    ASSERT_EQ(std::sscanf(first, "listening 127.0.0.1:%d", &port), 1) << first;

    const std::string open = ask(port, "GET /api/explore?limit=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(open.find("200 OK"), std::string::npos);
    EXPECT_NE(open.find("\"items\""), std::string::npos);
    // The same route twice, first without and then with the token, so only the token can explain
    // the different answers.
    const std::string refused = ask(port, "GET /api/account HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(refused.find("401"), std::string::npos);
    const std::string member = ask(port,
        "GET /api/account HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer demo-member-token\r\nConnection: close\r\n\r\n");
    EXPECT_NE(member.find("demo@talvo.example"), std::string::npos);

    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fclose(lines);
}
