#ifndef VUR2_ENGINE_UNZDLL_H
#define VUR2_ENGINE_UNZDLL_H
/* The unzip engine: what it exports and how a caller talks to it.
 *
 * Plain C, so that any program of the same bitness can load the engine with
 * LoadLibraryExA and find the two entries with GetProcAddress. Input texts
 * are NUL-terminated byte strings (the ANSI code page); every buffer the
 * engine writes comes with its size, and no exception leaves the engine. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface described here. A caller uses the engine only when
 * UnzEngineVersion() returns exactly this value. Version 2 adds
 * UnzExtractStream. */
#define UNZ_ENGINE_VERSION 2u

/* Export names, for GetProcAddress. */
#define UNZ_ENGINE_VERSION_EXPORT "UnzEngineVersion"
#define UNZ_EXTRACT_EXPORT "UnzExtract"
#define UNZ_EXTRACT_STREAM_EXPORT "UnzExtractStream"

/* Outcome of UnzExtract, in rising order of seriousness; a request with
 * several names reports the most serious one. */
enum {
  UNZ_STATUS_OK = 0,             /* every name was extracted, or kept (overwrite off) */
  UNZ_STATUS_ENTRY_MISSING = 1,  /* the archive has no entry of a name asked for */
  UNZ_STATUS_WRONG_PASSWORD = 2, /* the password does not fit an entry */
  UNZ_STATUS_ENTRY_ERROR = 3,    /* damaged data, unsupported method, unusable file name */
  UNZ_STATUS_WRITE_ERROR = 4,    /* an output file could not be created or written */
  UNZ_STATUS_ARCHIVE_ERROR = 5,  /* the archive is missing, unreadable or not a ZIP archive */
  UNZ_STATUS_BAD_REQUEST = 6     /* the request itself is unusable; nothing was done */
};

/* Called regularly while the engine works: before each entry and after each
 * chunk of at most 64 KiB written. It must not throw or unwind. */
typedef void (*UnzCallback)(void* context);

typedef struct UnzExtractRequest {
  size_t structSize;        /* sizeof(UnzExtractRequest); other values are refused */
  const char* archivePath;  /* the ZIP archive */
  const char* password;     /* for encrypted entries; NULL counts as "" */
  const char* folder;       /* existing folder that receives the files */
  const char* const* names; /* entry names to extract; folders in them are not created */
  size_t nameCount;         /* number of names (may be 0) */
  int overwrite;            /* non-zero: replace existing files; zero: keep them */
  UnzCallback callback;     /* may be NULL */
  void* context;            /* handed to callback unchanged */
} UnzExtractRequest;

/* Receives the bytes of an entry in order, at most 64 KiB at a time. Returns
 * 0 to go on; any other value stops the extraction (status
 * UNZ_STATUS_WRITE_ERROR). It must not throw or unwind. */
typedef int (*UnzDataCallback)(void* context, const void* data, size_t size);

typedef struct UnzStreamRequest {
  size_t structSize;        /* sizeof(UnzStreamRequest); other values are refused */
  const char* archivePath;  /* the ZIP archive */
  const char* password;     /* for an encrypted entry; NULL counts as "" */
  const char* name;         /* the entry to read */
  UnzDataCallback receiver; /* receives the entry's bytes; required */
  UnzCallback callback;     /* may be NULL; called as for UnzExtract */
  void* context;            /* handed to both callbacks unchanged */
} UnzStreamRequest;

typedef unsigned int (*UnzEngineVersionFunction)(void);
typedef int (*UnzExtractFunction)(const UnzExtractRequest* request, int* status, char* message,
                                  size_t messageSize);
typedef int (*UnzExtractStreamFunction)(const UnzStreamRequest* request, int* status, char* message,
                                        size_t messageSize);

/* Returns UNZ_ENGINE_VERSION of the engine. */
unsigned int UnzEngineVersion(void);

/* Extracts the named entries of the archive into the folder, each under the
 * last component of its name. Returns the number of files written. *status
 * (when status is not NULL) receives an UNZ_STATUS_ value; message (when not
 * NULL and messageSize > 0) receives a NUL-terminated text describing the
 * most serious failure, cut to fit, or "" when there was none. */
int UnzExtract(const UnzExtractRequest* request, int* status, char* message, size_t messageSize);

/* Reads one entry of the archive and hands its bytes to the receiver instead
 * of writing a file. Returns 1 when the entry was read to its end and its
 * size and CRC check out, 0 otherwise; the bytes handed over count only
 * then. status and message as for UnzExtract. */
int UnzExtractStream(const UnzStreamRequest* request, int* status, char* message, size_t messageSize);

#ifdef __cplusplus
}
#endif

#endif /* VUR2_ENGINE_UNZDLL_H */
