// Winsock UDP sockets and the computer's DNS host name. Links ws2_32.
#include "receiver/platform/net.hpp"

#include "receiver/platform/win32/windows.hpp"

#include <winsock2.h>

#include "receiver/platform/win32/wide_text.hpp"

#include <cstdio>
#include <string>

// Vendor ioctls of mstcpip.h, spelled out for SDKs that lack them.
#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif
#ifndef SIO_UDP_NETRESET
#define SIO_UDP_NETRESET _WSAIOW(IOC_VENDOR, 15)
#endif

namespace corvane::platform {
namespace {

std::string socket_error_text(int code) {
  return win32::error_text(static_cast<unsigned long>(code));
}

[[noreturn]] void throw_last_error() { throw NetError(socket_error_text(::WSAGetLastError())); }

// Winsock is started once per process and left running until it ends.
void ensure_winsock() {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw NetError(socket_error_text(started));
}

SOCKET socket_of(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// Switches off one of the ICMP error reports that Windows otherwise turns
// into a failed receive on a UDP socket. A failure is harmless: the receive
// then reports the error as one dropped datagram.
void switch_off_report(SOCKET s, DWORD control) {
  BOOL report = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(s, control, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

std::string dotted(const in_addr& address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&address);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

}  // namespace

UdpSocket::UdpSocket() {
  ensure_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) throw_last_error();
  _handle = static_cast<std::intptr_t>(s);
  switch_off_report(s, SIO_UDP_CONNRESET);
  switch_off_report(s, SIO_UDP_NETRESET);
}

UdpSocket::~UdpSocket() { ::closesocket(socket_of(_handle)); }

void UdpSocket::set_reuse_address() {
  BOOL one = TRUE;
  if (::setsockopt(socket_of(_handle), SOL_SOCKET, SO_REUSEADDR,
                   reinterpret_cast<const char*>(&one), sizeof one) != 0) {
    throw_last_error();
  }
}

void UdpSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
  DWORD ms = static_cast<DWORD>(timeout.count());
  if (::setsockopt(socket_of(_handle), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                   sizeof ms) != 0) {
    throw_last_error();
  }
}

void UdpSocket::bind_any(std::int64_t port) {
  if (port < 0 || port > 65535) throw NetError("bind(): port must be 0-65535.");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<u_short>(port));
  if (::bind(socket_of(_handle), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    throw_last_error();
  }
}

ReceiveResult UdpSocket::_receive(std::span<char> buffer) {
  ReceiveResult result;
  sockaddr_in from{};
  int from_length = sizeof from;
  int n = ::recvfrom(socket_of(_handle), buffer.data(), static_cast<int>(buffer.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), &from_length);
  if (n == SOCKET_ERROR) {
    int error = ::WSAGetLastError();
    switch (error) {
      case WSAETIMEDOUT:
      case WSAEINTR: result.status = ReceiveStatus::timeout; break;
      case WSAEMSGSIZE:    // longer than the buffer; the rest is lost
      case WSAECONNRESET:  // ICMP port unreachable for an earlier send
      case WSAENETRESET:   // ICMP time exceeded for an earlier send
        result.status = ReceiveStatus::dropped;
        result.error = socket_error_text(error);
        break;
      case WSAESHUTDOWN: result.status = ReceiveStatus::closed; break;
      default: result.error = socket_error_text(error); break;
    }
    return result;
  }
  result.status = ReceiveStatus::datagram;
  result.size = static_cast<std::size_t>(n);
  result.sender = Ipv4Endpoint{dotted(from.sin_addr), ntohs(from.sin_port)};
  return result;
}

void UdpSocket::send_to(std::string_view bytes, const Ipv4Endpoint& to) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(to.port);
  unsigned b[4];
  char rest = 0;
  if (std::sscanf(to.address.c_str(), "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &rest) != 4 ||
      b[0] > 255 || b[1] > 255 || b[2] > 255 || b[3] > 255) {
    throw NetError("not an IPv4 address: " + to.address);
  }
  auto* out = reinterpret_cast<unsigned char*>(&addr.sin_addr);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(b[i]);
  if (::sendto(socket_of(_handle), bytes.data(), static_cast<int>(bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
    throw_last_error();
  }
}

void UdpSocket::shut_down() noexcept {
  _shut_down.store(true);
  // Unlike Linux, Windows does not wake a blocked receive on an unconnected
  // socket here; the receive timeout bounds the wait.
  ::shutdown(socket_of(_handle), SD_BOTH);
}

void make_listener_exclusive(std::intptr_t socket_handle) {
  BOOL one = TRUE;
  if (::setsockopt(socket_of(socket_handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&one), sizeof one) != 0) {
    throw_last_error();
  }
}

namespace {

bool bool_option(SOCKET s, int name) {
  BOOL value = FALSE;
  int size = sizeof value;
  if (::getsockopt(s, SOL_SOCKET, name, reinterpret_cast<char*>(&value), &size) != 0) return false;
  return value != FALSE;
}

}  // namespace

AddressOptions address_options(std::intptr_t socket_handle) {
  AddressOptions options;
  options.exclusive_address_use = bool_option(socket_of(socket_handle), SO_EXCLUSIVEADDRUSE);
  options.reuse_address = bool_option(socket_of(socket_handle), SO_REUSEADDR);
  return options;
}

std::string host_name() {
  DWORD size = 0;
  ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) return {};
  return win32::to_utf8(name.data(), size);
}

}  // namespace corvane::platform
