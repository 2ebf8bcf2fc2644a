#include "objects/cert_cache.h"

#include <time.h>

#include <algorithm>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

#include "objects/cert_dir.h"
#include "objects/regular_file.h"

namespace {

// Memory stays bounded: at most kMaxEntries certificates, and at most
// kMaxBytes for their file bytes, derived values and bookkeeping together;
// the least recently used go first. A user holds a handful of certificates;
// the default of 2048 entries also fits large test tokens. A file above
// kMaxHeldFile is never kept, nor read whole except to answer its
// CKA_VALUE.
constexpr std::size_t kMaxEntries = OMBRELIN_CERT_CACHE_ENTRIES;
constexpr std::size_t kMaxBytes = OMBRELIN_CERT_CACHE_BYTES;
constexpr std::size_t kMaxHeldFile = 1 << 20;
constexpr std::size_t kEntryOverhead = 256;  // entry, map and list nodes, roughly

static_assert(kMaxEntries > 0 && kMaxBytes > kMaxHeldFile, "cache bounds too small");

// File times come from a coarse clock and are cut to the file system's
// granularity (a second on ext3, two seconds on FAT; the clock itself
// lags the real time by up to a scheduler tick). A file written twice
// within one such tick, with the same size, keeps every part of its stamp;
// rewriting its mtime with utimensat makes that possible even later, except
// for ctime, which is set to the current time by any change. So a stamp
// proves the content unchanged only once both times lie further before the
// moment the content was read than any such tick: a change after that read
// can then never produce the same times again. Until then (a "racily
// clean" entry) the content is read and compared on every lookup.
constexpr int64_t kRacyWindowNs = int64_t{OMBRELIN_CERT_RACY_WINDOW_MS} * 1000000;

struct Entry {
  FileStamp stamp;
  bool settled;  // the stamp alone proves the content unchanged
  std::shared_ptr<const Certificado> values;
  std::size_t cost;
  std::list<const std::string*>::iterator use;
};

struct Cache {
  std::unordered_map<std::string, Entry> entries;  // by file path
  std::list<const std::string*> by_use;            // most recently used first
  std::size_t bytes = 0;
  ~Cache();
};

// Set when the cache is destroyed at unload or exit; a call that still
// arrives then reads the file without it.
bool cache_gone = false;

Cache::~Cache() { cache_gone = true; }

Cache& cache() {
  static Cache instance;
  return instance;
}

int64_t now_ns() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool settled_when_read(const FileStamp& stamp, int64_t read_at_ns) {
  const int64_t last_change = std::max(stamp.modified_ns, stamp.changed_ns);
  return last_change < read_at_ns - kRacyWindowNs;
}

std::size_t cost_of(const std::string& path, const Certificado& values) {
  std::size_t cost = kEntryOverhead + path.size() + values.serial.size() + values.modulus.size() +
                     values.rsa_modulus.size() + values.rsa_exponent.size();
  for (const auto* part : {&values.content, &values.label, &values.issuer, &values.subject,
                           &values.serial_der, &values.public_key_info}) {
    if (*part) cost += (*part)->size();
  }
  return cost;
}

void forget(Cache& c, const std::string& path) {
  auto it = c.entries.find(path);
  if (it == c.entries.end()) return;
  c.bytes -= it->second.cost;
  c.by_use.erase(it->second.use);
  c.entries.erase(it);
}

void touch(Cache& c, Entry& entry) { c.by_use.splice(c.by_use.begin(), c.by_use, entry.use); }

void keep(Cache& c, const std::string& path, const FileStamp& stamp, bool settled,
          std::shared_ptr<const Certificado> values) {
  forget(c, path);
  const std::size_t cost = cost_of(path, *values);
  if (cost > kMaxBytes) return;
  auto [it, inserted] = c.entries.emplace(path, Entry{stamp, settled, std::move(values), cost, {}});
  c.by_use.push_front(&it->first);
  it->second.use = c.by_use.begin();
  c.bytes += cost;
  while (c.entries.size() > kMaxEntries || c.bytes > kMaxBytes) forget(c, *c.by_use.back());
}

// One open of the file: the moment before it, the stamp of what was
// opened, taken before its first byte was read, and what it holds.
struct Reading {
  int64_t started_ns = 0;
  FileStamp stamp{};
  std::string content;
  bool whole = false;  // all of the file, exactly as long as its stamp says
  // A file too large to keep is parsed straight from the stream instead,
  // and its values (null: not a certificate) are final.
  bool large = false;
  std::shared_ptr<const Certificado> large_values;
};

// False when the file cannot be opened as a regular file or read.
bool read_file(const std::string& path, Reading& reading) {
  reading.started_ns = now_ns();
  struct stat info;
  FilePtr file = abrirArquivoRegular(path, &info);
  if (!file) return false;
  reading.stamp = carimbar(info);
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  if (size > kMaxHeldFile) {
    reading.large = true;
    X509Ptr cert = analisarArquivo(std::move(file));
    if (cert) {
      reading.large_values = std::make_shared<const Certificado>(extrairValores(cert.get()));
    }
    return true;
  }
  if (!lerAteOFim(file.get(), reading.content, size)) return false;
  reading.whole = reading.content.size() == size;
  return true;
}

std::shared_ptr<const Certificado> parse(Reading& reading) {
  X509Ptr cert = analisarDer(reading.content);
  if (!cert) return nullptr;
  auto values = std::make_shared<Certificado>(extrairValores(cert.get()));
  values->content = std::move(reading.content);
  return values;
}

// Also used once the cache is gone.
std::shared_ptr<const Certificado> read_uncached(const std::string& path) {
  Reading reading;
  if (!read_file(path, reading)) return nullptr;
  return reading.large ? reading.large_values : parse(reading);
}

}  // namespace

std::shared_ptr<const Certificado> lerCertificado(CK_ULONG number) {
  const std::string path = definirArqCertificado(number);
  if (path.empty()) return nullptr;
  if (cache_gone) return read_uncached(path);
  Cache& c = cache();

  FileStamp current;
  if (!carimbarCaminho(path, current)) {
    forget(c, path);
    return nullptr;
  }
  auto it = c.entries.find(path);
  if (it != c.entries.end() && it->second.settled && it->second.stamp == current) {
    touch(c, it->second);
    return it->second.values;
  }

  Reading reading;
  if (!read_file(path, reading) || reading.large) {
    forget(c, path);
    return reading.large_values;
  }
  // A racily clean entry whose bytes are still the file's: its values hold,
  // and it may have become old enough to be trusted on its stamp alone.
  if (it != c.entries.end() && reading.whole && it->second.stamp == reading.stamp &&
      *it->second.values->content == reading.content) {
    it->second.settled = settled_when_read(reading.stamp, reading.started_ns);
    touch(c, it->second);
    return it->second.values;
  }
  const FileStamp stamp = reading.stamp;
  const bool settled = settled_when_read(stamp, reading.started_ns);
  const bool whole = reading.whole;
  std::shared_ptr<const Certificado> values = parse(reading);
  if (!values || !whole) {
    forget(c, path);
    return values;
  }
  keep(c, path, stamp, settled, values);
  return values;
}
