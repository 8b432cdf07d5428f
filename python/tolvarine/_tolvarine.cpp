// The Python module's compiled core: the C interface behind CPython's own
// calling convention, with nothing between a call and the codec. Inputs are
// read in place through the buffer protocol, results are written straight
// into the bytes object returned, which is shrunk to the length, and the
// GIL is released while a buffer is coded, but for the shortest work. With
// no slack asked of any buffer, the decoders work on the caller's own
// memory: a bytes object, a bytearray, a memoryview, an mmap or an array.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tolvarine.h"
#include "tolvarine.hpp"

namespace {

struct codec {
  int format;
  int64_t (*compress)(const void*, size_t, void*);
  int64_t (*compress_parallel)(const void*, size_t, void*, unsigned);
  int64_t (*decoded_size)(const void*, size_t);
  int64_t (*decompress)(const void*, size_t, void*, size_t);
};

#define TOLVARINE_PY_CODEC(F, ID)                                                               \
  constexpr codec F##_codec = {TOLVARINE_FORMAT_##ID, tolvarine_##F##_compress,                 \
                               tolvarine_##F##_compress_parallel, tolvarine_##F##_decoded_size, \
                               tolvarine_##F##_decompress};
TOLVARINE_FORMATS(TOLVARINE_PY_CODEC)

// The most an n-byte stream can decode to: room past it is never used.
uint64_t longest_decoding(const codec& c, size_t n) {
  return tolvarine_stream_decoded_bound(c.format, n);
}

// Counts past what an unsigned holds go to the library as the largest,
// which it runs at its cap.
constexpr unsigned long long most_threads = ~0u;

// Coding a short buffer takes less time than handing the GIL over and back,
// about 50 ns here, so the GIL is released only for work of a microsecond
// or more at the fastest: compressing 1 KiB, decoding 64 KiB. (hashlib and
// zlib hold it likewise for short inputs.)
constexpr size_t release_gil_compressing = 1024;
constexpr size_t release_gil_decoding = 65536;

// f(), with the GIL released where the work is long enough.
template <class F>
auto coded(bool long_enough, F&& f) {
  if (!long_enough) return f();
  PyThreadState* state = PyEval_SaveThread();
  const auto result = f();
  PyEval_RestoreThread(state);
  return result;
}

PyObject* malformed_stream = nullptr;   // tolvarine.MalformedStream
PyObject* output_too_small = nullptr;   // tolvarine.OutputTooSmall
PyObject* one_call_limit = nullptr;     // tolvarine.OneCallLimit
PyObject* frame_cut = nullptr;          // tolvarine.FrameCut
PyObject* checksum_mismatch = nullptr;  // tolvarine.ChecksumMismatch
PyObject* not_a_frame = nullptr;        // tolvarine.NotAFrame
PyObject* unsupported_frame = nullptr;  // tolvarine.UnsupportedFrame
PyObject* memory_limit = nullptr;       // tolvarine.MemoryLimitExceeded

// A bytes-like object's bytes, read in place: bytes directly, anything else
// through the buffer protocol, which must give them contiguous.
class input_bytes {
 public:
  bool open(PyObject* obj) {
    if (PyBytes_CheckExact(obj)) {
      data_ = PyBytes_AS_STRING(obj);
      size_ = size_t(PyBytes_GET_SIZE(obj));
      return true;
    }
    if (!take_view(obj, &view_, PyBUF_SIMPLE)) return false;
    viewing_ = true;
    data_ = static_cast<const char*>(view_.buf);
    size_ = size_t(view_.len);
    return true;
  }
  ~input_bytes() {
    if (viewing_) PyBuffer_Release(&view_);
  }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

  // A view of obj's bytes, or false with TypeError: an object that has no
  // bytes, and one whose bytes are not contiguous, are both of the wrong
  // kind here.
  static bool take_view(PyObject* obj, Py_buffer* view, int flags) {
    if (PyObject_GetBuffer(obj, view, flags) == 0) return true;
    if ((flags & PyBUF_WRITABLE) && !PyErr_ExceptionMatches(PyExc_BufferError)) {
      // A read-only buffer where one is written is of the wrong type, as
      // CPython's own readinto() has it, whatever its exporter raised.
      PyObject *type, *value, *trace;
      PyErr_Fetch(&type, &value, &trace);
      Py_buffer readable;
      if (PyObject_GetBuffer(obj, &readable, PyBUF_SIMPLE) == 0) {
        PyBuffer_Release(&readable);
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(trace);
        PyErr_Format(PyExc_TypeError,
                     "a writable bytes-like object is required, not a read-only "
                     "'%.200s'",
                     Py_TYPE(obj)->tp_name);
        return false;
      }
      PyErr_Clear();
      PyErr_Restore(type, value, trace);
      return false;
    }
    if (PyErr_ExceptionMatches(PyExc_BufferError)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "a contiguous%s bytes-like object is required, not '%.200s'",
                   (flags & PyBUF_WRITABLE) ? ", writable" : "", Py_TYPE(obj)->tp_name);
    }
    return false;
  }

 private:
  Py_buffer view_;
  bool viewing_ = false;
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// Raises the exception of a C error code: MalformedStream, OutputTooSmall,
// OneCallLimit and the frames' errors with their offset, MemoryError, and
// ValueError for the rest, named as the C interface names them.
PyObject* raise_error(int64_t result) {
  PyObject* type = nullptr;
  switch (tolvarine_error_kind(result)) {
    case TOLVARINE_ERROR_MALFORMED: type = malformed_stream; break;
    case TOLVARINE_ERROR_ROOM: type = output_too_small; break;
    case TOLVARINE_ERROR_MEMORY: return PyErr_NoMemory();
    case TOLVARINE_ERROR_LIMIT: type = one_call_limit; break;
    case TOLVARINE_ERROR_CUT: type = frame_cut; break;
    case TOLVARINE_ERROR_CHECKSUM: type = checksum_mismatch; break;
    case TOLVARINE_ERROR_NOT_FRAME: type = not_a_frame; break;
    case TOLVARINE_ERROR_UNSUPPORTED: type = unsupported_frame; break;
    case TOLVARINE_ERROR_MEMORY_LIMIT: type = memory_limit; break;
    default: PyErr_SetString(PyExc_ValueError, tolvarine_error_name(result)); return nullptr;
  }
  PyObject* error =
      PyObject_CallFunction(type, "K", (unsigned long long)tolvarine_error_offset(result));
  if (error != nullptr) {
    PyErr_SetObject(type, error);
    Py_DECREF(error);
  }
  return nullptr;
}

// Keyword names as interned strings: those of a call site are interned too,
// so a name is nearly always told by its address.
struct keyword {
  const char* text;
  PyObject* interned;
};

keyword k_data{"data", nullptr}, k_threads{"threads", nullptr}, k_max_size{"max_size", nullptr},
    k_out{"out", nullptr}, k_max_length{"max_length", nullptr}, k_mode{"mode", nullptr},
    k_format{"format", nullptr}, k_block_size{"block_size", nullptr},
    k_checksum{"checksum", nullptr}, k_block_checksums{"block_checksums", nullptr},
    k_memory_limit{"memory_limit", nullptr}, k_concatenated{"concatenated", nullptr},
    k_level{"level", nullptr};

// Compressor.flush's modes, zlib's numbers: the stream so far written out
// and the stream going on, or the stream ended.
constexpr long long sync_flush = 2, finish_flush = 4;

bool intern_keywords() {
  for (keyword* k :
       {&k_data, &k_threads, &k_max_size, &k_out, &k_max_length, &k_mode, &k_format, &k_block_size,
        &k_checksum, &k_block_checksums, &k_memory_limit, &k_concatenated, &k_level}) {
    k->interned = PyUnicode_InternFromString(k->text);
    if (k->interned == nullptr) return false;
  }
  return true;
}

bool same_name(PyObject* name, const keyword* k) {
  return name == k->interned || PyUnicode_CompareWithASCIIString(name, k->text) == 0;
}

// The arguments of a call, positional or by keyword, into slots: false with
// TypeError for one too many, an unknown or a repeated name, or a missing
// required one.
bool parse(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
           const keyword* const* names, Py_ssize_t count, Py_ssize_t required, PyObject** slots) {
  if (nargs > count) {
    PyErr_Format(PyExc_TypeError, "%s() takes at most %zd arguments (%zd given)", function, count,
                 nargs);
    return false;
  }
  for (Py_ssize_t k = 0; k < count; k++) slots[k] = k < nargs ? args[k] : nullptr;
  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t j = 0; j < keywords; j++) {
    PyObject* name = PyTuple_GET_ITEM(kwnames, j);
    Py_ssize_t k = 0;
    while (k < count && !same_name(name, names[k])) k++;
    if (k == count || slots[k] != nullptr) {
      PyErr_Format(PyExc_TypeError,
                   k == count ? "%s() got an unexpected keyword argument '%U'"
                              : "%s() got multiple values for argument '%U'",
                   function, name);
      return false;
    }
    slots[k] = args[nargs + j];
  }
  for (Py_ssize_t k = 0; k < required; k++) {
    if (slots[k] == nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", function,
                   names[k]->text);
      return false;
    }
  }
  return true;
}

// A whole number from lowest up, from an int or any object with __index__
// (a numpy integer, say), or -1 with TypeError for other types and
// ValueError for one below lowest.
long long whole_number(PyObject* obj, long long lowest, const char* what) {
  if (!PyIndex_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "%s must be an integer, not %.100s", what, Py_TYPE(obj)->tp_name);
    return -1;
  }
  PyObject* number = PyNumber_Index(obj);
  if (number == nullptr) return -1;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(number, &overflow);
  Py_DECREF(number);
  if (v == -1 && PyErr_Occurred()) return -1;
  if (overflow > 0) return LLONG_MAX;
  if (overflow < 0 || v < lowest) {
    PyErr_Format(PyExc_ValueError, "%s must be %lld or more", what, lowest);
    return -1;
  }
  return v;
}

// A threads argument: 1 where it is not given, 0 for one per processor.
bool thread_count(PyObject* obj, unsigned& threads) {
  threads = 1;
  if (obj == nullptr) return true;
  const long long t = whole_number(obj, 0, "threads");
  if (t < 0) return false;
  threads = (unsigned long long)t > most_threads ? unsigned(most_threads) : unsigned(t);
  return true;
}

template <const codec& c>
PyObject* compress(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const keyword* const names[] = {&k_data, &k_threads};
  PyObject* slots[2];
  if (!parse("compress", args, nargs, kwnames, names, 2, 1, slots)) return nullptr;
  unsigned threads;
  if (!thread_count(slots[1], threads)) return nullptr;
  input_bytes in;
  if (!in.open(slots[0])) return nullptr;
  const size_t n = in.size();
  if (n > TOLVARINE_DECODED_CAPACITY) {
    PyErr_SetString(PyExc_ValueError, "input larger than 1 GiB, the most a stream can decode to");
    return nullptr;
  }
  if (n == 0) return PyBytes_FromStringAndSize(nullptr, 0);
  PyObject* out = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(tolvarine_compress_bound(n)));
  if (out == nullptr) return nullptr;
  char* dst = PyBytes_AS_STRING(out);
  const int64_t length = coded(n >= release_gil_compressing, [&] {
    return threads == 1 ? c.compress(in.data(), n, dst)
                        : c.compress_parallel(in.data(), n, dst, threads);
  });
  if (length < 0) {
    Py_DECREF(out);
    return raise_error(length);
  }
  if (_PyBytes_Resize(&out, Py_ssize_t(length)) != 0) return nullptr;
  return out;
}

template <const codec& c>
PyObject* decompress(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const keyword* const names[] = {&k_data, &k_max_size};
  PyObject* slots[2];
  if (!parse("decompress", args, nargs, kwnames, names, 2, 1, slots)) return nullptr;
  long long most = -1;  // none: the stream is sized first
  if (slots[1] != nullptr && slots[1] != Py_None) {
    most = whole_number(slots[1], 0, "max_size");
    if (most < 0) return nullptr;
    if (most > TOLVARINE_DECODED_CAPACITY) most = TOLVARINE_DECODED_CAPACITY;
  }
  input_bytes in;
  if (!in.open(slots[0])) return nullptr;
  if (in.size() == 0) return PyBytes_FromStringAndSize(nullptr, 0);
  if (most >= 0) most = int64_t(std::min<uint64_t>(uint64_t(most), longest_decoding(c, in.size())));
  int64_t size = most;
  if (most < 0) {
    size = coded(in.size() >= release_gil_decoding,
                 [&] { return c.decoded_size(in.data(), in.size()); });
    if (size < 0) return raise_error(size);
  }
  PyObject* out = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(size));
  if (out == nullptr) return nullptr;
  char* dst = PyBytes_AS_STRING(out);
  const int64_t r = coded(in.size() + size_t(size) >= release_gil_decoding,
                          [&] { return c.decompress(in.data(), in.size(), dst, size_t(size)); });
  if (r < 0) {
    Py_DECREF(out);
    return raise_error(r);
  }
  if (r != size && _PyBytes_Resize(&out, Py_ssize_t(r)) != 0) return nullptr;
  return out;
}

template <const codec& c>
PyObject* decompress_into(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const keyword* const names[] = {&k_data, &k_out};
  PyObject* slots[2];
  if (!parse("decompress_into", args, nargs, kwnames, names, 2, 2, slots)) return nullptr;
  input_bytes in;
  if (!in.open(slots[0])) return nullptr;
  Py_buffer out;
  if (!input_bytes::take_view(slots[1], &out, PyBUF_WRITABLE)) return nullptr;
  // Only the bytes decoded are touched: the work is no longer than the
  // longest the stream could decode to.
  const size_t room = size_t(out.len);
  const size_t reach = std::min<uint64_t>(room, longest_decoding(c, in.size()));
  const int64_t r = coded(in.size() + reach >= release_gil_decoding,
                          [&] { return c.decompress(in.data(), in.size(), out.buf, room); });
  PyBuffer_Release(&out);
  if (r < 0) return raise_error(r);
  return PyLong_FromLongLong(r);
}

#define TOLVARINE_COMPRESS_DOC                                                           \
  "compress(data, threads=1)\n--\n\n"                                                    \
  "The stream of data, any contiguous bytes-like object of at most 1 GiB. threads is\n"  \
  "the most threads to find matches on (0: one per processor); the stream is the same\n" \
  "whatever it is."
#define TOLVARINE_DECOMPRESS_DOC                                                       \
  "decompress(data, max_size=None)\n--\n\n"                                            \
  "The bytes the stream data decodes to. With max_size, the stream decodes straight\n" \
  "into a result of up to max_size bytes, and one that would pass it raises\n"         \
  "OutputTooSmall at the token that would; without it, a first pass over the tokens\n" \
  "sizes the result. A malformed stream raises MalformedStream at its first bad token."
#define TOLVARINE_DECOMPRESS_INTO_DOC                                                   \
  "decompress_into(data, out)\n--\n\n"                                                  \
  "Decodes the stream data into out, any writable contiguous buffer, and returns the\n" \
  "decoded length. A stream that would decode past len(out) raises OutputTooSmall\n"    \
  "at the token that would cross it, a malformed one MalformedStream at its first\n"    \
  "bad token; the output before that token is written, and what out holds past it\n"    \
  "is unspecified. Bytes past a valid stream's decoded length are left as they were."

template <const codec& c>
PyMethodDef codec_methods[] = {
    {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(compress<c>)),
     METH_FASTCALL | METH_KEYWORDS, TOLVARINE_COMPRESS_DOC},
    {"decompress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decompress<c>)),
     METH_FASTCALL | METH_KEYWORDS, TOLVARINE_DECOMPRESS_DOC},
    {"decompress_into",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decompress_into<c>)),
     METH_FASTCALL | METH_KEYWORDS, TOLVARINE_DECOMPRESS_INTO_DOC},
};

// Streams in pieces: Compressor and Decompressor objects, each owning one of
// the C interface's encoders or decoders, with a lock so that threads
// sharing one take turns while the GIL is released.

// A stream object's C state and the lock that guards it.
struct stream_object {
  PyObject_HEAD void* state;
  PyThread_type_lock lock;
  bool finished;   // a flush has ended the stream
  int64_t bad;     // a Decompressor's stream: its error code, or 0
  PyObject* held;  // a Decompressor's input that a max_length left, or nullptr
  bool waiting;    // a Decompressor's output that a max_length left
  bool ended;      // a frame Decompressor has read its frame's end mark: held is unused_data
};

// Whether a decoder has read the end of what it decodes: a frame's end mark
// for frames; a bare stream has none, and ends only at flush().
template <class Calls>
bool decoder_ended(void*) {
  return false;
}
template <>
bool decoder_ended<tolvarine::frame::decoder_calls>(void* state) {
  return tolvarine_frame_decoder_ended(static_cast<tolvarine_frame_decoder*>(state)) != 0;
}

// Takes the lock, waiting for it with the GIL released if another thread
// holds it.
void lock(stream_object* self) {
  if (!PyThread_acquire_lock(self->lock, 0)) {
    Py_BEGIN_ALLOW_THREADS PyThread_acquire_lock(self->lock, 1);
    Py_END_ALLOW_THREADS
  }
}

void unlock(stream_object* self) { PyThread_release_lock(self->lock); }

template <class Calls>
PyObject* stream_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (PyTuple_GET_SIZE(args) != 0 || (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
    PyErr_Format(PyExc_TypeError, "%s() takes no arguments", type->tp_name);
    return nullptr;
  }
  auto* self = reinterpret_cast<stream_object*>(type->tp_alloc(type, 0));
  if (self == nullptr) return nullptr;
  self->lock = PyThread_allocate_lock();
  self->state = Calls::create();
  if (self->lock == nullptr || self->state == nullptr) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  return reinterpret_cast<PyObject*>(self);
}

template <class Calls>
void stream_dealloc(PyObject* obj) {
  auto* self = reinterpret_cast<stream_object*>(obj);
  PyTypeObject* type = Py_TYPE(obj);
  Calls::destroy(static_cast<typename Calls::state*>(self->state));
  Py_XDECREF(self->held);
  if (self->lock != nullptr) PyThread_free_lock(self->lock);
  type->tp_free(obj);
  Py_DECREF(type);
}

// Runs step(out) over a bytes object that starts with room bytes and
// doubles while step says output waits for room; returns it shrunk to what
// was written, or nullptr with the error set. step returns the bytes that
// wait with the room full, 0 when done or, with room left, what a cut token
// still needs of the input, or an error code, which raise_error reports.
template <class Step>
PyObject* collect(size_t room, bool long_enough, Step&& step) {
  PyObject* out = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(room));
  if (out == nullptr) return nullptr;
  tolvarine_output o = {PyBytes_AS_STRING(out), room, 0};
  for (;;) {
    const int64_t r = coded(long_enough, [&] { return step(o); });
    if (r < 0) {
      Py_DECREF(out);
      return raise_error(r);
    }
    if (r == 0 || o.pos < o.size) break;
    const size_t wanted = o.pos + size_t(r);
    room = std::max(room * 2, wanted);
    if (room > size_t(PY_SSIZE_T_MAX)) {
      Py_DECREF(out);
      return PyErr_NoMemory();
    }
    if (_PyBytes_Resize(&out, Py_ssize_t(room)) != 0) return nullptr;
    o.dst = PyBytes_AS_STRING(out);
    o.size = room;
  }
  if (_PyBytes_Resize(&out, Py_ssize_t(o.pos)) != 0) return nullptr;
  return out;
}

// Runs step(out) once over a bytes object of room bytes; waiting says
// whether output still waits, with the room full.
template <class Step>
PyObject* collect_into(size_t room, bool long_enough, Step&& step, bool& waiting) {
  PyObject* out = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(room));
  if (out == nullptr) return nullptr;
  tolvarine_output o = {PyBytes_AS_STRING(out), room, 0};
  const int64_t r = coded(long_enough, [&] { return step(o); });
  if (r < 0) {
    Py_DECREF(out);
    return raise_error(r);
  }
  waiting = r > 0 && o.pos == o.size;
  if (_PyBytes_Resize(&out, Py_ssize_t(o.pos)) != 0) return nullptr;
  return out;
}

template <class Calls>
PyObject* compressor_compress(PyObject* obj, PyObject* data) {
  auto* self = reinterpret_cast<stream_object*>(obj);
  input_bytes in;
  if (!in.open(data)) return nullptr;
  lock(self);
  PyObject* out = nullptr;
  if (self->finished) {
    PyErr_SetString(PyExc_ValueError, "the Compressor has been flushed");
  } else {
    auto* state = static_cast<typename Calls::state*>(self->state);
    tolvarine_input i = {in.data(), in.size(), 0};
    // The input's stream and the bytes held back before it: at most a run
    // of 127 and 15 more, with their headers.
    const size_t n = in.size();
    out = collect(n + n / 127 + 256, n >= release_gil_compressing,
                  [&](tolvarine_output& o) { return int64_t(Calls::compress(state, &o, &i)); });
  }
  unlock(self);
  return out;
}

template <class Calls>
PyObject* compressor_flush(PyObject* obj, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  static const keyword* const names[] = {&k_mode};
  PyObject* slots[1];
  if (!parse("flush", args, nargs, kwnames, names, 1, 0, slots)) return nullptr;
  long long mode = finish_flush;
  if (slots[0] != nullptr) {
    mode = whole_number(slots[0], 0, "mode");
    if (mode < 0) return nullptr;
    if (mode != sync_flush && mode != finish_flush) {
      PyErr_SetString(PyExc_ValueError, "mode must be tolvarine.SYNC_FLUSH or tolvarine.FINISH");
      return nullptr;
    }
  }
  auto* self = reinterpret_cast<stream_object*>(obj);
  lock(self);
  auto* state = static_cast<typename Calls::state*>(self->state);
  PyObject* out = nullptr;
  if (self->finished) {
    PyErr_SetString(PyExc_ValueError, "the Compressor has been flushed");
  } else {
    const bool ending = mode == finish_flush;
    out = collect(256, false, [&](tolvarine_output& o) {
      return int64_t(ending ? Calls::finish(state, &o) : Calls::flush(state, &o));
    });
    if (out != nullptr && ending) self->finished = true;
  }
  unlock(self);
  return out;
}

// The input of a Decompressor's call: what a max_length left, then data.
struct held_input {
  PyObject* joined = nullptr;
  tolvarine_input i = {nullptr, 0, 0};

  bool open(stream_object* self, const input_bytes& in) {
    const size_t before = self->held == nullptr ? 0 : size_t(PyBytes_GET_SIZE(self->held));
    if (before == 0) {
      i = {in.data(), in.size(), 0};
      return true;
    }
    if (in.size() == 0) {
      i = {PyBytes_AS_STRING(self->held), before, 0};
      return true;
    }
    joined = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(before + in.size()));
    if (joined == nullptr) return false;
    std::memcpy(PyBytes_AS_STRING(joined), PyBytes_AS_STRING(self->held), before);
    std::memcpy(PyBytes_AS_STRING(joined) + before, in.data(), in.size());
    i = {PyBytes_AS_STRING(joined), before + in.size(), 0};
    return true;
  }

  // Keeps what the call left of the input for the next one.
  bool keep(stream_object* self) {
    PyObject* rest = nullptr;
    if (i.pos < i.size) {
      rest = PyBytes_FromStringAndSize(static_cast<const char*>(i.src) + i.pos,
                                       Py_ssize_t(i.size - i.pos));
      if (rest == nullptr) return false;
    }
    Py_XSETREF(self->held, rest);
    return true;
  }

  ~held_input() { Py_XDECREF(joined); }
};

// A Decompressor's call: decompress with at most most bytes out (none where
// most is negative), or with finishing, flush, which decodes all that is
// left and ends the stream.
template <class Calls>
PyObject* decompressor_step(PyObject* obj, PyObject* data, bool finishing, long long most) {
  auto* self = reinterpret_cast<stream_object*>(obj);
  input_bytes in;
  if (data != nullptr && !in.open(data)) return nullptr;
  lock(self);
  PyObject* out = nullptr;
  held_input held;
  if (self->finished) {
    PyErr_SetString(PyExc_EOFError, "the Decompressor has been flushed: its stream has ended");
  } else if (self->ended && !finishing) {
    PyErr_SetString(PyExc_EOFError, "already at the end of the frame: the rest is unused_data");
  } else if (self->ended) {
    out = PyBytes_FromStringAndSize(nullptr, 0);
    if (out != nullptr) self->finished = true;
  } else if (self->bad != 0) {
    raise_error(self->bad);
  } else if (held.open(self, in)) {
    auto* state = static_cast<typename Calls::state*>(self->state);
    tolvarine_input& i = held.i;
    const size_t n = i.size;
    const bool long_enough = n >= release_gil_decoding;
    auto step = [&](tolvarine_output& o) {
      int64_t r = 0;
      if (i.pos < i.size || !finishing) {
        r = Calls::decompress(state, &o, &i);
        if (!finishing || r < 0 || (r > 0 && o.pos == o.size)) {
          if (r < 0) self->bad = r;
          return r;
        }
      }
      r = Calls::finish(state, &o);
      if (r < 0) self->bad = r;
      return r;
    };
    if (most < 0 || finishing) {
      out = collect(std::min<size_t>(4 * n + 256, size_t(1) << 26), long_enough, step);
      self->waiting = false;
    } else {
      const size_t room = size_t(std::min<long long>(most, PY_SSIZE_T_MAX));
      out = collect_into(room, long_enough, step, self->waiting);
    }
    if (out != nullptr && !held.keep(self)) Py_CLEAR(out);
    if (out != nullptr && decoder_ended<Calls>(self->state)) self->ended = true;
    if (out != nullptr && finishing) self->finished = true;
  }
  unlock(self);
  return out;
}

template <class Calls>
PyObject* decompressor_decompress(PyObject* obj, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  static const keyword* const names[] = {&k_data, &k_max_length};
  PyObject* slots[2];
  if (!parse("decompress", args, nargs, kwnames, names, 2, 1, slots)) return nullptr;
  long long most = -1;  // negative: no bound, as lzma has it
  if (slots[1] != nullptr) {
    most = whole_number(slots[1], LLONG_MIN, "max_length");
    if (most == -1 && PyErr_Occurred()) return nullptr;
  }
  return decompressor_step<Calls>(obj, slots[0], false, most);
}

template <class Calls>
PyObject* decompressor_flush(PyObject* obj, PyObject*) {
  return decompressor_step<Calls>(obj, nullptr, true, -1);
}

// needs_input: whether the next call needs more input before it can give
// more output; eof: whether flush has ended the stream.
PyObject* decompressor_needs_input(PyObject* obj, void*) {
  auto* self = reinterpret_cast<stream_object*>(obj);
  return PyBool_FromLong(!self->finished && !self->ended && self->held == nullptr &&
                         !self->waiting);
}

PyObject* decompressor_eof(PyObject* obj, void*) {
  auto* self = reinterpret_cast<stream_object*>(obj);
  return PyBool_FromLong(self->finished || self->ended);
}

// unused_data: the input after a frame's end mark, as zlib's and lzma's.
PyObject* decompressor_unused_data(PyObject* obj, void*) {
  auto* self = reinterpret_cast<stream_object*>(obj);
  if (self->ended && self->held != nullptr) {
    Py_INCREF(self->held);
    return self->held;
  }
  return PyBytes_FromStringAndSize(nullptr, 0);
}

PyGetSetDef decompressor_getset[] = {
    {"needs_input", decompressor_needs_input, nullptr,
     "False while the input given or decoded output waits for a call with more room.", nullptr},
    {"eof", decompressor_eof, nullptr, "True once flush() has ended the stream.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef frame_decompressor_getset[] = {
    {"needs_input", decompressor_needs_input, nullptr,
     "False while the input given or decoded output waits for a call with more room.", nullptr},
    {"eof", decompressor_eof, nullptr,
     "True once the frame's end mark is read, or flush() has ended the input.", nullptr},
    {"unused_data", decompressor_unused_data, nullptr,
     "The input after the frame's end mark: the next frame, or other data.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

template <class Calls>
PyMethodDef compressor_methods[] = {
    {"compress", compressor_compress<Calls>, METH_O,
     "compress($self, data, /)\n--\n\n"
     "The stream's next bytes for data, any contiguous bytes-like object; the last few\n"
     "input bytes and an open literal run wait for what follows them."},
    {"flush", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(compressor_flush<Calls>)),
     METH_FASTCALL | METH_KEYWORDS,
     "flush($self, /, mode=tolvarine.FINISH)\n--\n\n"
     "The rest of the stream: the input's end, and the Compressor takes no more input.\n"
     "With mode tolvarine.SYNC_FLUSH, what the input so far still needs, so that a\n"
     "decoder of the stream up to here gives all of it, and the Compressor goes on. A\n"
     "stream flushed so is valid and decodes to the same bytes; only one written without\n"
     "such flushes is byte for byte compress() of the whole input."},
    {nullptr, nullptr, 0, nullptr},
};

template <class Calls>
PyMethodDef decompressor_methods[] = {
    {"decompress",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decompressor_decompress<Calls>)),
     METH_FASTCALL | METH_KEYWORDS,
     "decompress($self, /, data, max_length=-1)\n--\n\n"
     "The bytes that the whole tokens so far decode to; a token cut by the end of data\n"
     "waits for the next piece. With max_length of 0 or more, at most that many: the rest\n"
     "of the input and of its output wait for the next call (needs_input is False until\n"
     "they are out). A malformed stream raises MalformedStream at the offset of its first\n"
     "bad token, counted from the stream's start, and so does every call after it."},
    {"flush", decompressor_flush<Calls>, METH_NOARGS,
     "flush($self, /)\n--\n\n"
     "The stream's end: what is left of it, or MalformedStream if it ended inside a token.\n"
     "eof is then True, and decompress raises EOFError."},
    {nullptr, nullptr, 0, nullptr},
};

template <class Calls, PyMethodDef* methods>
PyType_Slot stream_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(stream_new<Calls>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc<Calls>)},
    {Py_tp_methods, methods},
    {Py_tp_doc,
     const_cast<char*>("Compressor()\n--\n\n"
                       "The format's stream written in pieces, as zlib's compressobj writes one:\n"
                       "compress(data) returns the stream's next bytes and flush() the rest.")},
    {0, nullptr},
};

template <class Calls>
PyType_Slot decompressor_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(stream_new<Calls>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc<Calls>)},
    {Py_tp_methods, decompressor_methods<Calls>},
    {Py_tp_getset, decompressor_getset},
    {Py_tp_doc, const_cast<char*>(
                    "Decompressor()\n--\n\n"
                    "The format's stream decoded in pieces, as lzma's decompressor decodes one.\n"
                    "A bare stream has no end mark: eof is True only once flush() has ended it,\n"
                    "and a stream cut at a token's end decodes without an error.")},
    {0, nullptr},
};

// What each format's module takes in: its three functions and its two
// stream types.
struct format_entry {
  const char* name;
  PyMethodDef* functions;
  PyType_Spec compressor;
  PyType_Spec decompressor;
};

#define TOLVARINE_PY_FORMAT(F, ID)                                                               \
  {#F,                                                                                           \
   codec_methods<F##_codec>,                                                                     \
   {"tolvarine." #F ".Compressor", sizeof(stream_object), 0, Py_TPFLAGS_DEFAULT,                 \
    stream_slots<tolvarine::F::encoder_calls, compressor_methods<tolvarine::F::encoder_calls>>}, \
   {"tolvarine." #F ".Decompressor", sizeof(stream_object), 0, Py_TPFLAGS_DEFAULT,               \
    decompressor_slots<tolvarine::F::decoder_calls>}},
format_entry format_entries[] = {TOLVARINE_FORMATS(TOLVARINE_PY_FORMAT)};

// A module's functions[0, count) as functions of module_name, then its
// Compressor and Decompressor types, in a tuple.
PyObject* module_objects(PyObject* module_name, PyMethodDef* functions, Py_ssize_t count,
                         PyType_Spec& compressor, PyType_Spec& decompressor) {
  PyObject* objects = PyTuple_New(count + 2);
  for (Py_ssize_t k = 0; objects != nullptr && k < count + 2; k++) {
    PyObject* o = k < count ? PyCFunction_NewEx(&functions[k], nullptr, module_name)
                            : PyType_FromSpec(k == count ? &compressor : &decompressor);
    if (o == nullptr)
      Py_CLEAR(objects);
    else
      PyTuple_SET_ITEM(objects, k, o);
  }
  return objects;
}

// The format's (compress, decompress, decompress_into, Compressor,
// Decompressor), made once when the module starts.
PyObject* format_objects(format_entry& f) {
  PyObject* module_name = PyUnicode_FromFormat("tolvarine.%s", f.name);
  if (module_name == nullptr) return nullptr;
  PyObject* objects = module_objects(module_name, f.functions, 3, f.compressor, f.decompressor);
  Py_DECREF(module_name);
  return objects;
}

// {name: format_objects} for every format.
PyObject* all_formats() {
  PyObject* formats = PyDict_New();
  for (format_entry& f : format_entries) {
    if (formats == nullptr) break;
    PyObject* objects = format_objects(f);
    if (objects == nullptr || PyDict_SetItemString(formats, f.name, objects) != 0)
      Py_CLEAR(formats);
    Py_XDECREF(objects);
  }
  return formats;
}

// Frames: the same calls over the frame functions of the C interface, with
// the settings of a frame as keywords.

// The formats' names as Python lists choices: "'b', 'pp' or 'pp7'".
std::string format_choices() {
  std::string list;
  for (int f = 0; f < TOLVARINE_FORMAT_COUNT; f++) {
    if (f > 0) list += f + 1 < TOLVARINE_FORMAT_COUNT ? ", " : " or ";
    list += std::string("'") + tolvarine_format_name(f) + "'";
  }
  return list;
}

// A frame's settings from the keywords of compress() or Compressor(): each
// slot null where it is not given.
bool frame_options(PyObject* format, PyObject* threads, PyObject* block_size, PyObject* checksum,
                   PyObject* block_checksums, PyObject* level, tolvarine_frame_options& o) {
  o = TOLVARINE_FRAME_OPTIONS_INIT;
  if (level != nullptr) {
    const long long l = whole_number(level, 0, "level");
    if (l < 0) return false;
    if (l < TOLVARINE_LEVEL_FASTEST || l > TOLVARINE_LEVEL_MAX) {
      PyErr_Format(PyExc_ValueError, "level must be from %d to %d, not %lld",
                   TOLVARINE_LEVEL_FASTEST, TOLVARINE_LEVEL_MAX, l);
      return false;
    }
    o.level = int(l);
  }
  if (format != nullptr) {
    if (!PyUnicode_Check(format)) {
      PyErr_Format(PyExc_TypeError, "format must be a str, not %.100s", Py_TYPE(format)->tp_name);
      return false;
    }
    const char* name = PyUnicode_AsUTF8(format);
    if (name == nullptr) return false;
    o.format = tolvarine_format_of_name(name);
    if (o.format < 0) {
      PyErr_Format(PyExc_ValueError, "format must be %s, not %R", format_choices().c_str(), format);
      return false;
    }
  }
  if (!thread_count(threads, o.threads)) return false;
  if (block_size != nullptr) {
    const long long size = whole_number(block_size, 0, "block_size");
    if (size < 0) return false;
    unsigned log = TOLVARINE_FRAME_BLOCK_LOG_MIN;
    while (log < TOLVARINE_FRAME_BLOCK_LOG_MAX && (1ll << log) < size) log++;
    if ((1ll << log) != size) {
      PyErr_SetString(PyExc_ValueError,
                      "block_size must be a power of two from 65536 (64 KiB) to 67108864 (64 MiB)");
      return false;
    }
    o.block_log = log;
  }
  for (PyObject* flag : {checksum, block_checksums}) {
    if (flag == nullptr) continue;
    const int on = PyObject_IsTrue(flag);
    if (on < 0) return false;
    if (flag == checksum) o.no_content_checksum = !on;
    if (flag == block_checksums) o.block_checksums = on;
  }
  return true;
}

PyObject* frame_compress(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const keyword* const names[] = {&k_data,     &k_format,          &k_threads, &k_block_size,
                                         &k_checksum, &k_block_checksums, &k_level};
  PyObject* slots[7];
  if (!parse("compress", args, nargs, kwnames, names, 7, 1, slots)) return nullptr;
  tolvarine_frame_options o;
  if (!frame_options(slots[1], slots[2], slots[3], slots[4], slots[5], slots[6], o)) {
    return nullptr;
  }
  input_bytes in;
  if (!in.open(slots[0])) return nullptr;
  const uint64_t bound = tolvarine_frame_compress_bound(in.size());
  if (bound > uint64_t(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
  PyObject* out = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(bound));
  if (out == nullptr) return nullptr;
  char* dst = PyBytes_AS_STRING(out);
  const int64_t length = coded(in.size() >= release_gil_compressing, [&] {
    return tolvarine_frame_compress(in.data(), in.size(), dst, size_t(bound), &o);
  });
  if (length < 0) {
    Py_DECREF(out);
    return raise_error(length);
  }
  if (_PyBytes_Resize(&out, Py_ssize_t(length)) != 0) return nullptr;
  return out;
}

// The error the frame decoder meets first in frames that do not size, found
// by decoding them and dropping the output; sized where memory is short.
int64_t first_frame_error(const input_bytes& in, unsigned threads, int64_t sized) {
  tolvarine_frame_decoder_options options = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
  options.threads = threads;
  tolvarine_frame_decoder* d = tolvarine_frame_decoder_create(&options, nullptr);
  void* room = std::malloc(1 << 20);
  int64_t r = sized;
  if (d != nullptr && room != nullptr) {
    tolvarine_input i = {in.data(), in.size(), 0};
    tolvarine_output o = {room, 1 << 20, 0};
    r = 0;
    while (r >= 0 && i.pos < i.size) {
      o.pos = 0;
      r = tolvarine_frame_decoder_decompress(d, &o, &i);
    }
    while (r >= 0) {
      o.pos = 0;
      r = tolvarine_frame_decoder_finish(d, &o);
      if (r == 0) break;
    }
    if (r >= 0) r = sized;
  }
  std::free(room);
  tolvarine_frame_decoder_free(d);
  return r;
}

PyObject* frame_decompress(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const keyword* const names[] = {&k_data, &k_threads};
  PyObject* slots[2];
  if (!parse("decompress", args, nargs, kwnames, names, 2, 1, slots)) return nullptr;
  unsigned threads;
  if (!thread_count(slots[1], threads)) return nullptr;
  input_bytes in;
  if (!in.open(slots[0])) return nullptr;
  const bool long_enough = in.size() >= release_gil_decoding;
  const int64_t size =
      coded(long_enough, [&] { return tolvarine_frame_decoded_size(in.data(), in.size()); });
  if (size < 0) {
    // Sizing stops at the first fault of the frames' layout; the error
    // raised is the decoder's, the first in the content's order.
    return raise_error(coded(long_enough, [&] { return first_frame_error(in, threads, size); }));
  }
  if (uint64_t(size) > uint64_t(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
  PyObject* out = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(size));
  if (out == nullptr) return nullptr;
  char* dst = PyBytes_AS_STRING(out);
  const int64_t r = coded(long_enough || size >= int64_t(release_gil_decoding), [&] {
    tolvarine_frame_decoder_options options = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
    options.threads = threads;
    return tolvarine_frame_decompress(in.data(), in.size(), dst, size_t(size), &options);
  });
  if (r < 0) {
    Py_DECREF(out);
    return raise_error(r);
  }
  return out;
}

PyObject* frame_decompress_into(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static const keyword* const names[] = {&k_data, &k_out, &k_threads};
  PyObject* slots[3];
  if (!parse("decompress_into", args, nargs, kwnames, names, 3, 2, slots)) return nullptr;
  unsigned threads;
  if (!thread_count(slots[2], threads)) return nullptr;
  input_bytes in;
  if (!in.open(slots[0])) return nullptr;
  Py_buffer out;
  if (!input_bytes::take_view(slots[1], &out, PyBUF_WRITABLE)) return nullptr;
  const int64_t r =
      coded(in.size() >= release_gil_decoding || size_t(out.len) >= release_gil_decoding, [&] {
        tolvarine_frame_decoder_options options = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
        options.threads = threads;
        return tolvarine_frame_decompress(in.data(), in.size(), out.buf, size_t(out.len), &options);
      });
  PyBuffer_Release(&out);
  if (r < 0) return raise_error(r);
  return PyLong_FromLongLong(r);
}

// (skippable, format, block_size, content_size or None, checksum,
// block_checksums, header_size, skip_size) of the frame data starts with.
PyObject* frame_read_header(PyObject*, PyObject* data) {
  input_bytes in;
  if (!in.open(data)) return nullptr;
  tolvarine_frame_header h;
  const int64_t r = tolvarine_frame_read_header(in.data(), in.size(), &h);
  if (r < 0) return raise_error(r);
  PyObject* content = h.has_content_size ? PyLong_FromUnsignedLongLong(h.content_size)
                                         : (Py_INCREF(Py_None), Py_None);
  if (content == nullptr) return nullptr;
  return Py_BuildValue("(OsKNOOKK)", h.skippable ? Py_True : Py_False,
                       h.skippable ? "" : tolvarine_format_name(h.format),
                       (unsigned long long)(h.skippable ? 0 : 1ull << h.block_log), content,
                       h.content_checksum ? Py_True : Py_False,
                       h.block_checksums ? Py_True : Py_False, (unsigned long long)h.header_size,
                       (unsigned long long)h.skip_size);
}

using frame_encoder_calls = tolvarine::frame::encoder_calls;
using frame_decoder_calls = tolvarine::frame::decoder_calls;

// A stream object around a coder made by make(), once its keywords are read
// into slots by CPython's own parser: keywords only, each optional.
template <class Make>
PyObject* frame_stream_new(PyTypeObject* type, PyObject* args, PyObject* kwargs,
                           const keyword* const* names, Py_ssize_t count, Make&& make,
                           void (*release)(void*)) {
  PyObject* slots[6] = {};
  char* kwlist[7] = {};
  for (Py_ssize_t k = 0; k < count; k++) kwlist[k] = const_cast<char*>(names[k]->text);
  // "|$" and an O for each keyword, then the name the messages give.
  char format[32] = "|$";
  for (Py_ssize_t k = 0; k < count; k++) std::strcat(format, "O");
  std::strcat(format, ":");
  std::strncat(format, std::strrchr(type->tp_name, '.') + 1,
               sizeof format - std::strlen(format) - 1);
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, kwlist, &slots[0], &slots[1], &slots[2],
                                   &slots[3], &slots[4], &slots[5])) {
    return nullptr;
  }
  void* state = make(slots);
  if (state == nullptr) return nullptr;
  auto* self = reinterpret_cast<stream_object*>(type->tp_alloc(type, 0));
  if (self == nullptr) {
    release(state);
    return nullptr;
  }
  self->lock = PyThread_allocate_lock();
  self->state = state;
  if (self->lock == nullptr) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  return reinterpret_cast<PyObject*>(self);
}

PyObject* frame_compressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const keyword* const names[] = {&k_format,   &k_threads,         &k_block_size,
                                         &k_checksum, &k_block_checksums, &k_level};
  return frame_stream_new(
      type, args, kwargs, names, 6,
      [](PyObject** slots) -> void* {
        tolvarine_frame_options o;
        if (!frame_options(slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], o)) {
          return nullptr;
        }
        void* e = tolvarine_frame_encoder_create(&o, nullptr);
        if (e == nullptr) PyErr_NoMemory();
        return e;
      },
      [](void* e) { tolvarine_frame_encoder_free(static_cast<tolvarine_frame_encoder*>(e)); });
}

PyObject* frame_decompressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const keyword* const names[] = {&k_threads, &k_memory_limit, &k_concatenated};
  return frame_stream_new(
      type, args, kwargs, names, 3,
      [](PyObject** slots) -> void* {
        tolvarine_frame_decoder_options o = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
        o.single_frame = 1;
        if (slots[2] != nullptr) {
          const int all = PyObject_IsTrue(slots[2]);
          if (all < 0) return nullptr;
          o.single_frame = !all;
        }
        if (!thread_count(slots[0], o.threads)) return nullptr;
        if (slots[1] != nullptr && slots[1] != Py_None) {
          const long long limit = whole_number(slots[1], 1, "memory_limit");
          if (limit < 0) return nullptr;
          o.memory_limit = uint64_t(limit);
        }
        void* d = tolvarine_frame_decoder_create(&o, nullptr);
        if (d == nullptr) PyErr_NoMemory();
        return d;
      },
      [](void* d) { tolvarine_frame_decoder_free(static_cast<tolvarine_frame_decoder*>(d)); });
}

PyMethodDef frame_functions[] = {
    {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(frame_compress)),
     METH_FASTCALL | METH_KEYWORDS,
     "compress(data, format='b', threads=1, block_size=1048576, checksum=True,\n"
     "         block_checksums=False, level=3)\n--\n\n"
     "One frame of data, any contiguous bytes-like object of any size, in blocks of\n"
     "block_size coded on up to threads threads (0: one per processor); the frame is the\n"
     "same whatever threads is. level is from 1 (the fastest) to 4 (the exact parse of\n"
     "the bare streams); 3, the default, is as small as 4."},
    {"decompress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(frame_decompress)),
     METH_FASTCALL | METH_KEYWORDS,
     "decompress(data, threads=1)\n--\n\n"
     "The content of the frames in data, one after another, every checksum checked, the\n"
     "blocks decoded on up to threads threads. A cut, a damaged byte, other data or bytes\n"
     "after the last frame raise FrameCut, ChecksumMismatch, MalformedStream, NotAFrame or\n"
     "UnsupportedFrame, with the offset in data."},
    {"decompress_into",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(frame_decompress_into)),
     METH_FASTCALL | METH_KEYWORDS,
     "decompress_into(data, out, threads=1)\n--\n\n"
     "Decodes the frames in data into out, any writable contiguous buffer, and returns\n"
     "the content's length; content that does not fit raises OutputTooSmall. On an error\n"
     "what out holds is undefined, but nothing past len(out) is written."},
    {"read_header", frame_read_header, METH_O,
     "read_header(data, /)\n--\n\n"
     "The header of the frame data starts with, as a tuple; see tolvarine.frame."},
};

PyType_Slot frame_compressor_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(frame_compressor_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc<frame_encoder_calls>)},
    {Py_tp_methods, compressor_methods<frame_encoder_calls>},
    {Py_tp_doc,
     const_cast<char*>("Compressor(*, format='b', threads=1, block_size=1048576, checksum=True,\n"
                       "           block_checksums=False, level=3)\n--\n\n"
                       "A frame written in pieces: compress(data) returns its next bytes and\n"
                       "flush() the rest; flush(tolvarine.SYNC_FLUSH) ends the frame so far and\n"
                       "the next data starts another.")},
    {0, nullptr},
};

PyType_Slot frame_decompressor_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(frame_decompressor_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc<frame_decoder_calls>)},
    {Py_tp_methods, decompressor_methods<frame_decoder_calls>},
    {Py_tp_getset, frame_decompressor_getset},
    {Py_tp_doc, const_cast<char*>(
                    "Decompressor(*, threads=1, memory_limit=None, concatenated=False)\n--\n\n"
                    "One frame decoded in pieces, as zlib's and lzma's decompressors decode one\n"
                    "stream: eof is True once its end mark is read, and unused_data holds the\n"
                    "input after it, for the next frame's Decompressor. Skippable frames before\n"
                    "it are skipped. With concatenated=True, frames one after another decode as\n"
                    "one content, as open() reads them, and eof waits for flush().")},
    {0, nullptr},
};

PyType_Spec frame_compressor_spec = {"tolvarine.frame.Compressor", sizeof(stream_object), 0,
                                     Py_TPFLAGS_DEFAULT, frame_compressor_slots};
PyType_Spec frame_decompressor_spec = {"tolvarine.frame.Decompressor", sizeof(stream_object), 0,
                                       Py_TPFLAGS_DEFAULT, frame_decompressor_slots};

// (compress, decompress, decompress_into, read_header, Compressor,
// Decompressor) of tolvarine.frame.
PyObject* frame_objects() {
  PyObject* module_name = PyUnicode_FromString("tolvarine.frame");
  if (module_name == nullptr) return nullptr;
  PyObject* objects = module_objects(module_name, frame_functions, 4, frame_compressor_spec,
                                     frame_decompressor_spec);
  Py_DECREF(module_name);
  return objects;
}

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "tolvarine._tolvarine",
    "The codecs' compiled core; use the format modules of tolvarine.",
    -1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__tolvarine(void) {
  if (!intern_keywords()) return nullptr;
  PyObject* errors = PyImport_ImportModule("tolvarine._errors");
  if (errors == nullptr) return nullptr;
  malformed_stream = PyObject_GetAttrString(errors, "MalformedStream");
  output_too_small = PyObject_GetAttrString(errors, "OutputTooSmall");
  one_call_limit = PyObject_GetAttrString(errors, "OneCallLimit");
  frame_cut = PyObject_GetAttrString(errors, "FrameCut");
  checksum_mismatch = PyObject_GetAttrString(errors, "ChecksumMismatch");
  not_a_frame = PyObject_GetAttrString(errors, "NotAFrame");
  unsupported_frame = PyObject_GetAttrString(errors, "UnsupportedFrame");
  memory_limit = PyObject_GetAttrString(errors, "MemoryLimitExceeded");
  Py_DECREF(errors);
  for (PyObject* type : {malformed_stream, output_too_small, one_call_limit, frame_cut,
                         checksum_mismatch, not_a_frame, unsupported_frame, memory_limit}) {
    if (type == nullptr) return nullptr;
  }
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) return nullptr;
  PyObject* formats = all_formats();
  PyObject* frame = frame_objects();
  if (frame == nullptr || PyModule_AddObject(module, "frame", frame) != 0) {
    Py_XDECREF(frame);
    Py_DECREF(module);
    return nullptr;
  }
  if (formats == nullptr || PyModule_AddObject(module, "formats", formats) != 0 ||
      PyModule_AddIntConstant(module, "DECODED_CAPACITY", TOLVARINE_DECODED_CAPACITY) != 0 ||
      PyModule_AddIntConstant(module, "SYNC_FLUSH", long(sync_flush)) != 0 ||
      PyModule_AddIntConstant(module, "FINISH", long(finish_flush)) != 0 ||
      PyModule_AddIntConstant(module, "MAX_THREADS", TOLVARINE_MAX_THREADS) != 0 ||
      PyModule_AddIntConstant(module, "LEVEL_FASTEST", TOLVARINE_LEVEL_FASTEST) != 0 ||
      PyModule_AddIntConstant(module, "LEVEL_FAST", TOLVARINE_LEVEL_FAST) != 0 ||
      PyModule_AddIntConstant(module, "LEVEL_NEAREST", TOLVARINE_LEVEL_NEAREST) != 0 ||
      PyModule_AddIntConstant(module, "LEVEL_EXACT", TOLVARINE_LEVEL_EXACT) != 0 ||
      PyModule_AddIntConstant(module, "LEVEL_DEFAULT", TOLVARINE_LEVEL_DEFAULT) != 0 ||
      PyModule_AddStringConstant(module, "version", tolvarine_version_string()) != 0) {
    Py_XDECREF(formats);
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
