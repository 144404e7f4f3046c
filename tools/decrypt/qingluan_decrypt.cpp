// qingluan-decrypt: turns an encrypted backup from the WebDAV folder (….zip.qlenc) back into
// the zip, with the passphrase, without the app: for another machine, or for the user who wants
// to see for themselves. The passphrase comes from QINGLUAN_PASSPHRASE or is asked for on the
// terminal without echo.

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "remote/backup_crypt.h"

namespace {

std::string ask_passphrase() {
    std::cerr << "加密口令: " << std::flush;
    termios old{};
    const bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "用法: qingluan-decrypt 加密的备份.zip.qlenc 输出.zip\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "无法读取 " << argv[1] << "\n";
        return 1;
    }
    const std::string sealed((std::istreambuf_iterator<char>(in)), {});
    const char* env = std::getenv("QINGLUAN_PASSPHRASE");
    const std::string passphrase = env ? std::string(env) : ask_passphrase();
    const ql::crypt::Result r = ql::crypt::decrypt(sealed, passphrase);
    if (r.failure != ql::crypt::Failure::None) {
        std::cerr << ql::crypt::failure_text(r.failure) << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(r.bytes.data(), static_cast<std::streamsize>(r.bytes.size()));
    if (!out.flush()) {
        std::cerr << "无法写入 " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
