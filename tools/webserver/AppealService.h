// The loopback account appeal route "/m=accountappeal/login.ws": "data1=req" answers the 8 key
// bytes (or a scripted status), "data2" carries the client's blob: two RSA blocks opened with
// OpenSSL's BN_mod_exp under the private key, the key words of block 1 (the last two must be
// the 8 bytes), the uid of block 2 and the XTEA-sealed text, all logged; the answer is a word or
// an address sealed under the key words.
//
// Appeal file, one setting a line ('#' starts a comment line):
//   key HEX16         the 8 bytes of the first answer
//   first STATUS      answer the first request with this status and no body
//   first-body HEX    answer the first request with these bytes instead of the key
//   answer TEXT       the second answer: TEXT (the rest of the line, spaces kept)
//   address TEXT      the second answer: TEXT, a 0 and zeros to a multiple of 8, XTEA-sealed
//   log PATH          one line per blob: "appeal uid=HEX keys=ok|bad text=HEX" (else stderr)
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "RouteTable.h"

namespace mrv::web {

class AppealService {
public:
    static constexpr const char* kPath = "/m=accountappeal/login.ws";

    AppealService();
    ~AppealService();
    AppealService(const AppealService&) = delete;
    AppealService& operator=(const AppealService&) = delete;

    bool LoadFile(const std::string& path, std::string& error);
    bool LoadText(const std::string& text, std::string& error);
    // The PEM private key (any form OpenSSL reads).
    bool LoadKey(const std::string& pemPath, std::string& error);

    // The answer when the path is the route's; false for any other path.
    bool Handle(const Request& request, Reply& reply);

    // XTEA over whole 8-byte blocks, big-endian halves, 32 cycles.
    static void Encipher(std::vector<uint8_t>& bytes, const uint32_t key[4]);
    static void Decipher(std::vector<uint8_t>& bytes, const uint32_t key[4]);

private:
    Reply Blob(const std::string& base64);
    // The plain block of an RSA block at pos (16-bit count, 0, cipher); false when it is cut.
    bool OpenBlock(const std::vector<uint8_t>& blob, size_t& pos, std::vector<uint8_t>& plain);
    void Log(const std::string& line);

    std::mutex m_lock;
    std::vector<uint8_t> m_key8;
    int m_firstStatus = 0;
    std::vector<uint8_t> m_firstBody;
    bool m_firstBodySet = false;
    std::string m_answer;
    bool m_address = false;
    std::string m_logPath;
    struct Numbers;
    Numbers* m_numbers;
};

}  // namespace mrv::web
