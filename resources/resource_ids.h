// Identifiers of the setup program's resources (setup.rc). Plain macros, so the
// resource compiler and the program's C++ code read the same file.
#pragma once

// Window icon; the lowest icon identifier also gives the program file its icon.
#define IDI_MAIN 1

// Wizard header: the small picture (64 x 64, 256 colours) and the banner
// (247 x 67, 256 colours).
#define IDB_SMALL 101
#define IDB_BANNER 102

// Splash picture (400 x 200, 24 bits per pixel).
#define IDB_SPLASH 103

// Licence agreement shown on the licence page: RCDATA, ANSI text with CRLF line
// ends and no terminating zero (its length is the resource's size).
#define IDR_LICENCE 201
