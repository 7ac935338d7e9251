// Identifiers of the setup program's resources (setup.rc). Plain macros, so the
// resource compiler and the program's C++ code read the same file.
#pragma once

// Window icon; the lowest icon identifier also gives the program file its icon.
#define IDI_MAIN 1

// Pictures, drawn for a screen at 200%: twice the size of their places at 96
// dots per inch. Each is a bitmap file compressed with gzip (RCDATA).
// Wizard header: the small picture (128 x 128, 256 colours, for a place of
// 64 x 64) and the banner (494 x 134, 256 colours, for 247 x 67).
#define IDB_SMALL 101
#define IDB_BANNER 102

// Splash picture (800 x 400, 24 bits per pixel, for 400 x 200).
#define IDB_SPLASH 103

// Licence agreement shown on the licence page: RCDATA, ANSI text with CRLF line
// ends and no terminating zero (its length is the resource's size).
#define IDR_LICENCE 201
