// The stand-in as the demo runs it: a child process on a port it picks and names.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sends one raw request and returns the whole answer.
std::string ask(int port, const std::string& request) {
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

}  // namespace

TEST(ServiceStandinProgram, NamesItsPortAndServesTheDemoData) {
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
    ASSERT_NE(fgets(first, sizeof first, lines), nullptr);
    int port = 0;
    ASSERT_EQ(std::sscanf(first, "listening 127.0.0.1:%d", &port), 1) << first;

    const std::string open = ask(port, "GET /api/explore?limit=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(open.find("200 OK"), std::string::npos);
    EXPECT_NE(open.find("\"items\""), std::string::npos);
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
