// The test tree's own VST 2 effects: one source, built once per variant (VELK_VARIANT_* below).
// The environment variable VELK_TEST_PLUGIN scripts them, as "key=value" items joined by ";":
//   log=<file>          append one line per dispatcher call (and the sample rate) to the file
//   automate=<i>@<n>    in block n (from 0), set parameter i to 0.75 and report it as automation
//   automateevery=<i>   in every block, move parameter i a little and report it as automation
//   crashblock=<n>      crash in block n (the crasher variant: 5 unless given)
//   crashchunk=1        crash when asked for a chunk
//   crashonce=<file>    die by a signal while being made unless the file exists, made before dying
//                       (a file that cannot be made, in a missing folder: dying every time)
//   size=<w>x<h>        ask for an editor size while being made
//   sizeat=<w>x<h>@<n>  ask for an editor size in block n, from the process call
//   programs=<n>        offer n programs (at most 3), params=<n> n parameters (at most 10)
// The multichannel variant declares 4 inputs and 18 outputs, the mono variant one of each, the
// toomany variant more outputs than a host should believe.
// The editor variant has an editor of its own: a child X window on the window it is given. It logs
// its opening ("editor <parent> <child>") and every idle call ("idle").
// Nothing in the process call allocates or does I/O, so the host's real-time checks see only
// what the host itself does.

#include <pluginterfaces/fst/aeffectx.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#ifdef VELK_VARIANT_EDITOR
#include <X11/Xlib.h>
#endif

namespace {

constexpr int kParams = 10;
constexpr int kPrograms = 3;

struct Script {
  std::string log;
  int automateIndex = -1;
  int automateBlock = -1;
  int automateEvery = -1;
  int crashBlock = -1;
  bool crashChunk = false;
  std::string crashOnce;
  int width = -1;
  int height = -1;
  int sizeAtWidth = -1;
  int sizeAtHeight = -1;
  int sizeAtBlock = -1;
  int programs = 3;
  int params = 10;
};

Script readScript() {
  Script script;
#ifdef VELK_VARIANT_CRASHER
  script.crashBlock = 5;
#endif
  const char* text = std::getenv("VELK_TEST_PLUGIN");
  std::string all = text ? text : "";
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(';', start);
    if (end == std::string::npos)
      end = all.size();
    const std::string item = all.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos) {
      const std::string key = item.substr(0, eq);
      const std::string value = item.substr(eq + 1);
      if (key == "log")
        script.log = value;
      else if (key == "automate")
        std::sscanf(value.c_str(), "%d@%d", &script.automateIndex, &script.automateBlock);
      else if (key == "automateevery")
        script.automateEvery = std::atoi(value.c_str());
      else if (key == "crashblock")
        script.crashBlock = std::atoi(value.c_str());
      else if (key == "crashchunk")
        script.crashChunk = value == "1";
      else if (key == "crashonce")
        script.crashOnce = value;
      else if (key == "size")
        std::sscanf(value.c_str(), "%dx%d", &script.width, &script.height);
      else if (key == "sizeat")
        std::sscanf(value.c_str(), "%dx%d@%d", &script.sizeAtWidth, &script.sizeAtHeight, &script.sizeAtBlock);
      else if (key == "programs")
        script.programs = std::atoi(value.c_str());
      else if (key == "params")
        script.params = std::atoi(value.c_str());
    }
    start = end + 1;
  }
  return script;
}

struct TestEffect {
  AEffect effect;
  audioMasterCallback host;
  Script script;
  float values[kPrograms][kParams];
  char names[kPrograms][32];
  int program = 0;
  long block = 0;
  float chunk[kPrograms * kParams + 1];
#ifdef VELK_VARIANT_EDITOR
  Display* display = nullptr;
  Window editorWindow = 0;
#endif
};

TestEffect* self(AEffect* effect) {
  return static_cast<TestEffect*>(effect->object);
}

void logLine(TestEffect* plugin, const char* format, double a, double b, double c) {
  if (plugin->script.log.empty())
    return;
  char line[160];
  const int length = std::snprintf(line, sizeof line, format, a, b, c);
  const int fd = ::open(plugin->script.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  if (::write(fd, line, std::size_t(length)) < 0) {
  }
  ::close(fd);
}

const char* parameterName(int index) {
  static const char* const kNames[kParams] = {
      "Gain", "Param 1", "Param 2", "Param 3", "Param 4", "Param 5", "Param 6", "Param 7",
      // 21 bytes, "ü" straddling the 20-byte cut
      "Lautst\xc3\xa4rke  \xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc", "TwentyBytesExactly!!"};
  return kNames[index];
}

// One parameter has a unit (with blanks the host trims), the others none.
const char* parameterUnit(int index) {
  return index == 0 ? " dB " : "";
}

// The value as text; the top value reads much longer than the others.
void parameterDisplay(float value, char* text) {
  if (value >= 1.0f)
    std::strcpy(text, "Maximum of this parameter reached");
  else
    std::snprintf(text, 24, "%.3f", double(value));
}

#ifdef VELK_VARIANT_EDITOR
void openEditor(TestEffect* plugin, Window parent) {
  plugin->display = XOpenDisplay(nullptr);
  if (!plugin->display)
    return;
  plugin->editorWindow = XCreateSimpleWindow(plugin->display, parent, 0, 0, 300, 200, 0, 0, 0x336699);
  XMapWindow(plugin->display, plugin->editorWindow);
  XSync(plugin->display, False);
  logLine(plugin, "editor %.0f %.0f\n", double(parent), double(plugin->editorWindow), 0);
}

void closeEditor(TestEffect* plugin) {
  if (!plugin->display)
    return;
  XDestroyWindow(plugin->display, plugin->editorWindow);
  XCloseDisplay(plugin->display);
  plugin->display = nullptr;
}
#endif

constexpr float kChunkMagic = 1234.5f;

VstIntPtr dispatcher(AEffect* effect, int opcode, int index, VstIntPtr value, void* pointer, float option) {
  TestEffect* plugin = self(effect);
  if (opcode != effEditIdle)
    logLine(plugin, "dispatch %.0f %.0f %.0f\n", opcode, index, double(value));
  switch (opcode) {
    case effGetParamLabel:
      std::strcpy(static_cast<char*>(pointer), parameterUnit(index));
      return 0;
    case effGetParamDisplay:
      parameterDisplay(index >= 0 && index < kParams ? plugin->values[plugin->program][index] : 0.0f,
                       static_cast<char*>(pointer));
      return 0;
#ifdef VELK_VARIANT_EDITOR
    case effEditGetRect: {
      static ERect rect{0, 0, 200, 300};
      *static_cast<ERect**>(pointer) = &rect;
      return 1;
    }
    case effEditOpen:
      openEditor(plugin, Window(reinterpret_cast<std::uintptr_t>(pointer)));
      return 1;
    case effEditClose:
      closeEditor(plugin);
      return 0;
    case effEditIdle:
      logLine(plugin, "idle\n", 0, 0, 0);
      return 0;
#endif
    case effSetProgram:
      if (value >= 0 && value < kPrograms)
        plugin->program = int(value);
      return 0;
    case effGetProgram:
      return plugin->program;
    case effSetProgramName:
      std::snprintf(plugin->names[plugin->program], sizeof plugin->names[0], "%s", static_cast<char*>(pointer));
      return 0;
    case effGetProgramName:
      std::snprintf(static_cast<char*>(pointer), 25, "%s", plugin->names[plugin->program]);
      return 0;
    case effGetParamName:
      std::strcpy(static_cast<char*>(pointer), parameterName(index));
      return 0;
    case effSetSampleRate:
      logLine(plugin, "rate %.0f\n", double(option), 0, 0);
      return 0;
    case effGetChunk: {
      if (plugin->script.crashChunk)
        std::raise(SIGSEGV);
      plugin->chunk[0] = kChunkMagic;
      if (index == 1) {  // the current program
        std::memcpy(plugin->chunk + 1, plugin->values[plugin->program], sizeof(float) * kParams);
        *static_cast<void**>(pointer) = plugin->chunk;
        return VstIntPtr(sizeof(float) * (kParams + 1));
      }
      std::memcpy(plugin->chunk + 1, plugin->values, sizeof plugin->values);
      *static_cast<void**>(pointer) = plugin->chunk;
      return VstIntPtr(sizeof plugin->chunk);
    }
    case effSetChunk: {
      const float* data = static_cast<const float*>(pointer);
      if (index == 1 && value == VstIntPtr(sizeof(float) * (kParams + 1)) && data[0] == kChunkMagic)
        std::memcpy(plugin->values[plugin->program], data + 1, sizeof(float) * kParams);
      else if (index == 0 && value == VstIntPtr(sizeof plugin->chunk) && data[0] == kChunkMagic)
        std::memcpy(plugin->values, data + 1, sizeof plugin->values);
      return 0;
    }
    case effClose:
#ifdef VELK_VARIANT_EDITOR
      closeEditor(plugin);
#endif
      delete plugin;
      return 0;
    default:
      return 0;
  }
}

void setParameter(AEffect* effect, int index, float value) {
  TestEffect* plugin = self(effect);
  if (index >= 0 && index < kParams)
    plugin->values[plugin->program][index] = value;
}

// The host's way in, logged; the effect's own automation calls setParameter directly.
void hostSetParameter(AEffect* effect, int index, float value) {
  logLine(self(effect), "set %.0f %g\n", index, double(value), 0);
  setParameter(effect, index, value);
}

float getParameter(AEffect* effect, int index) {
  TestEffect* plugin = self(effect);
  return index >= 0 && index < kParams ? plugin->values[plugin->program][index] : 0.0f;
}

// Runs the script's events of this block.
void blockEvents(TestEffect* plugin) {
  if (plugin->block == plugin->script.crashBlock)
    std::raise(SIGSEGV);
  if (plugin->block == plugin->script.automateBlock) {
    setParameter(&plugin->effect, plugin->script.automateIndex, 0.75f);
    plugin->host(&plugin->effect, audioMasterAutomate, plugin->script.automateIndex, 0, nullptr, 0.75f);
  }
  if (plugin->block == plugin->script.sizeAtBlock)
    plugin->host(&plugin->effect, audioMasterSizeWindow, plugin->script.sizeAtWidth, plugin->script.sizeAtHeight,
                 nullptr, 0.0f);
  const int every = plugin->script.automateEvery;
  if (every >= 0 && every < kParams) {
    setParameter(&plugin->effect, every, float(plugin->block % 100) / 100.0f);
    plugin->host(&plugin->effect, audioMasterAutomate, every, 0, nullptr, 0.0f);
  }
  ++plugin->block;
}

// Every output channel carries an input channel (the first ones theirs, the others round again),
// times the gain; every input beyond the second is added to the first output as well, so that
// anything but silence in them shows. Each buffer the effect declares is read or written whole.
void processReplacing(AEffect* effect, float** inputs, float** outputs, int frames) {
  TestEffect* plugin = self(effect);
  blockEvents(plugin);
  const float gain = plugin->values[plugin->program][0];
  for (int channel = 0; channel < effect->numOutputs; ++channel) {
    const float* in = inputs[channel % effect->numInputs];
    for (int i = 0; i < frames; ++i)
      outputs[channel][i] = in[i] * gain;
  }
  for (int channel = 2; channel < effect->numInputs; ++channel)
    for (int i = 0; i < frames; ++i)
      outputs[0][i] += inputs[channel][i];
}

// The old accumulating call: adds its result to what the outputs hold.
void processAccumulating(AEffect* effect, float** inputs, float** outputs, int frames) {
  blockEvents(self(effect));
  for (int channel = 0; channel < effect->numOutputs; ++channel)
    for (int i = 0; i < frames; ++i)
      outputs[channel][i] += inputs[channel % effect->numInputs][i];
}

AEffect* makeEffect(audioMasterCallback host) {
#ifdef VELK_VARIANT_NULLFX
  (void)host;
  return nullptr;
#else
  auto* plugin = new TestEffect{};
  plugin->host = host;
  plugin->script = readScript();
  if (!plugin->script.crashOnce.empty()) {
    const int marker = ::open(plugin->script.crashOnce.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (marker >= 0)
      ::close(marker);
    // Killed rather than faulting: a sanitizer build would turn a fault into an exit code.
    if (marker >= 0 || errno != EEXIST)
      std::raise(SIGKILL);
  }
  for (int program = 0; program < kPrograms; ++program) {
    std::snprintf(plugin->names[program], sizeof plugin->names[0], "Program %d", program + 1);
    for (int index = 0; index < kParams; ++index)
      plugin->values[program][index] = index == 0 ? 0.5f : 0.1f * float(index) + 0.01f * float(program);
  }
  AEffect& effect = plugin->effect;
  effect.magic = kEffectMagic;
#ifdef VELK_VARIANT_BADMAGIC
  effect.magic = 0x12345678;
#endif
  effect.object = plugin;
  effect.dispatcher = dispatcher;
  effect.setParameter = hostSetParameter;
  effect.getParameter = getParameter;
  effect.process = processAccumulating;
  effect.processReplacing = processReplacing;
  effect.numPrograms = plugin->script.programs < kPrograms ? plugin->script.programs : kPrograms;
  effect.numParams = plugin->script.params < kParams ? plugin->script.params : kParams;
  effect.numInputs = 2;
  effect.numOutputs = 2;
#ifdef VELK_VARIANT_MULTICHANNEL
  effect.numInputs = 4;
  effect.numOutputs = 18;
#endif
#ifdef VELK_VARIANT_MONO
  effect.numInputs = 1;
  effect.numOutputs = 1;
#endif
#ifdef VELK_VARIANT_TOOMANY
  effect.numOutputs = 100000;
#endif
  effect.uniqueID = CCONST('V', 'k', 'T', 's');
  effect.version = 3;
  effect.flags = effFlagsCanReplacing;
#ifdef VELK_VARIANT_ACCUM
  effect.flags = 0;
#endif
#ifdef VELK_VARIANT_CHUNKY
  effect.flags = effFlagsCanReplacing | effFlagsProgramChunks;
#endif
#ifdef VELK_VARIANT_SYNTH
  effect.flags = effFlagsCanReplacing | effFlagsIsSynth;
#endif
#ifdef VELK_VARIANT_EDITOR
  effect.flags = effFlagsCanReplacing | effFlagsHasEditor;
#endif
  if (plugin->script.width > 0)
    host(&effect, audioMasterSizeWindow, plugin->script.width, plugin->script.height, nullptr, 0.0f);
  return &effect;
#endif
}

}  // namespace

#if defined(VELK_VARIANT_NOENTRY)
extern "C" __attribute__((visibility("default"))) AEffect* createEffect(audioMasterCallback host) {
  return makeEffect(host);
}
#elif defined(VELK_VARIANT_VSTMAINONLY)
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
  return makeEffect(host);
}
#else
// The designed entry point is named "main", which C++ does not allow for a function of this type.
extern "C" __attribute__((visibility("default"))) AEffect* vstEntry(audioMasterCallback host) __asm__("main");
AEffect* vstEntry(audioMasterCallback host) {
  return makeEffect(host);
}
#endif
