// Keeps a loopback port bound but not listening, so that connections to it are refused, while a
// stopped tracking service is away: no other test's service can take the port before the
// service is started there again. Not for listening or accepting; the port is held until
// release() or destruction.
#pragma once

namespace diru::testing {

class PortHold {
public:
    explicit PortHold(int port);
    ~PortHold();
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;

    // False when the port could not be bound (someone else has it).
    bool held() const { return m_held; }
    void release();

private:
    int m_socket { -1 };
    bool m_held { false };
};

} // namespace diru::testing
