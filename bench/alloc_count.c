/* Counts the interpreter's memory allocations (the object and memory
 * domains) between alloc_count_start() and alloc_count_stop(), by wrapping
 * the allocators in place, as tracemalloc does. Objects the interpreter
 * takes from its own free lists are not seen. Built and loaded by run.py
 * through ctypes (with the interpreter lock held); not part of the package. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

static const PyMemAllocatorDomain domains[] = {PYMEM_DOMAIN_MEM, PYMEM_DOMAIN_OBJ};
static PyMemAllocatorEx previous[2];
static unsigned long long calls;

static void *counting_malloc(void *ctx, size_t size) {
    PyMemAllocatorEx *p = ctx;
    calls++;
    return p->malloc(p->ctx, size);
}

static void *counting_calloc(void *ctx, size_t count, size_t size) {
    PyMemAllocatorEx *p = ctx;
    calls++;
    return p->calloc(p->ctx, count, size);
}

static void *counting_realloc(void *ctx, void *block, size_t size) {
    PyMemAllocatorEx *p = ctx;
    calls++;
    return p->realloc(p->ctx, block, size);
}

static void counting_free(void *ctx, void *block) {
    PyMemAllocatorEx *p = ctx;
    p->free(p->ctx, block);
}

void alloc_count_start(void) {
    for (int i = 0; i < 2; i++) {
        PyMem_GetAllocator(domains[i], &previous[i]);
        PyMemAllocatorEx hook = {&previous[i], counting_malloc, counting_calloc, counting_realloc, counting_free};
        PyMem_SetAllocator(domains[i], &hook);
    }
    calls = 0;
}

unsigned long long alloc_count_stop(void) {
    const unsigned long long counted = calls;
    for (int i = 0; i < 2; i++) PyMem_SetAllocator(domains[i], &previous[i]);
    return counted;
}
