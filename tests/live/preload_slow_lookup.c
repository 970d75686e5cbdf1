/* Loaded with LD_PRELOAD into a child test process: the name lookup of one
 * host (KAVO_SLOW_LOOKUP_HOST) takes KAVO_SLOW_LOOKUP_MS milliseconds, as with
 * a resolver that doesn't answer, and then finds 127.0.0.1. Each such lookup
 * appends "started" and "ended" lines to KAVO_SLOW_LOOKUP_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef int (*Lookup)(const char*, const char*, const struct addrinfo*, struct addrinfo**);

static Lookup realLookup;
static pthread_once_t found = PTHREAD_ONCE_INIT;

static void findRealLookup(void)
{
    realLookup = (Lookup)dlsym(RTLD_NEXT, "getaddrinfo");
}

static void note(const char* line)
{
    const char* path = getenv("KAVO_SLOW_LOOKUP_LOG");
    FILE* log = path ? fopen(path, "a") : NULL;
    if (!log)
        return;
    fprintf(log, "%s\n", line);
    fclose(log);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res)
{
    pthread_once(&found, findRealLookup);
    if (!realLookup)
        return EAI_SYSTEM;
    const char* slowHost = getenv("KAVO_SLOW_LOOKUP_HOST");
    /* A numeric-only lookup never asks the resolver, so it stays quick. */
    const int numericOnly = hints && (hints->ai_flags & AI_NUMERICHOST);
    if (node && slowHost && strcmp(node, slowHost) == 0 && !numericOnly) {
        note("started");
        const char* ms = getenv("KAVO_SLOW_LOOKUP_MS");
        const long wait = ms ? atol(ms) : 8000;
        struct timespec left = {wait / 1000, (wait % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0) {
        }
        note("ended");
        node = "127.0.0.1";
    }
    return realLookup(node, service, hints, res);
}
