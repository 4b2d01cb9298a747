// Recording stand-ins for what the media platform here lacks: the MP4 sink writer and an
// H.264 encoder. They are patched into the loaded plug-in's import table; everything else
// (media types, buffers, samples, local encoder registration) is the platform's own.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <map>
#include <string>
#include <vector>

// Attributes as "name" -> "value": GUID values by name, UINT32 in decimal, UINT64 as
// "high,low", strings as UTF-8.
using AttributeMap = std::map<std::string, std::string>;
AttributeMap describe(IMFAttributes *attributes);

struct SampleRecord {
    DWORD stream;
    std::string bytes; // the sample's one buffer
    DWORD buffers;
    LONGLONG time, duration;
    HRESULT timeResult, durationResult;
    IMFSample *sample; // kept alive, so distinct buffers have distinct addresses
    IMFMediaBuffer *buffer;
};

struct CodecSetting {
    std::string property;
    VARTYPE type;
    uint32_t value; // ulVal or (unsigned short)boolVal
};

struct EnumCall {
    GUID category;
    UINT32 flags;
    bool inputType;
    GUID outputMajor, outputSubtype;
};

struct RegisterCall {
    IClassFactory *factory;
    GUID category;
    std::wstring name;
    UINT32 flags;
    std::vector<std::pair<GUID, GUID>> inputs, outputs;
};

struct Recording {
    // The sink writer.
    int writersCreated = 0; // asked for
    int writerObjects = 0;  // handed out
    std::wstring url;
    bool byteStream = false;
    AttributeMap writerAttributes;
    std::vector<AttributeMap> outputTypes;    // by stream index
    std::map<DWORD, AttributeMap> inputTypes; // by stream index
    std::vector<std::string> calls;           // writer calls in order
    std::vector<SampleRecord> samples;
    UINT32 encodersOffered = 0;      // local encoders the writer found
    HRESULT encoderResult = S_FALSE; // creating the encoder through them
    bool writerReleased = false;
    // The encoder and its enumeration.
    std::vector<EnumCall> enums;
    std::vector<std::string> activations; // ActivateObject interface names
    int activatesCreated = 0, activatesReleased = 0;
    int encodersCreated = 0;
    std::vector<CodecSetting> codecSettings;
    // Registration.
    std::vector<RegisterCall> registers;
    std::vector<IClassFactory *> unregisters;
    // Debugger output.
    std::vector<std::string> debugLines;

    // Behaviour.
    HRESULT createWriterResult = S_OK;
    HRESULT beginResult = S_OK;    // also fails when no stream was added
    int failWriteAt = -1;          // index of the WriteSample call that fails
    HRESULT finalizeResult = S_OK; // what Finalize answers once writing has begun
    HRESULT enumResult = S_OK;
    UINT32 enumCount = 1;
    HRESULT activateResult = S_OK;
    bool encoderHasCodecApi = true;
    HRESULT registerResult = S_OK;
    bool forwardRegistration = true;        // to the platform; else only recorded
    std::vector<HRESULT> unregisterResults; // consumed in order, then forwarded or S_OK
    bool frameRateFails = false;
    // Called from inside the writer's BeginWriting (the job is running then).
    void (*duringJob)() = nullptr;

    void releaseSamples();
};

Recording &rec();
void resetRecording();

// Patches the plug-in's imports with the stand-ins above; false when an import is missing.
bool installFakes(HMODULE plugin);

std::string guidName(const GUID &g);
