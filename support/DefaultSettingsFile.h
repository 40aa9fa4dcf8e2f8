#pragma once

#include <string>

// "MB.ini" as the tool writes it from its defaults.
inline const std::string DefaultSettingsFile =
    "PORT=COM1\r\nBR=9600\r\nDataBits=8\r\nStopBits=1\r\nParity=None\r\n"
    "ReadIntervalTimeout=1\r\nRespondDelay=100\r\nFailTryCount=1\r\nRequestDelay=2\r\n";
