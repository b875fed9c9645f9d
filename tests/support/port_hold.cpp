/*
 * Binds a loopback TCP socket to a given port without listening, so connections there are refused
 * while no other process can bind the port; release closes it once.
 */
#include "tests/support/port_hold.h"

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace diru::testing {

PortHold::PortHold(int port)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    m_held = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

PortHold::~PortHold()
{
    release();
}

void PortHold::release()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

} // namespace diru::testing
