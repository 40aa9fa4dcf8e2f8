# The TCP port against the far end a test plays on loopback.
mb_add_gtest(tcp_tests SOURCES tcp/TcpNameTest.cpp tcp/TcpPortTest.cpp LIBS mb_tcp)
