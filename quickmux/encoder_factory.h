// A class factory that the sink writer finds as a local video encoder: it hands out the
// system's H.264 encoder, configured from our settings.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "quickmux/settings.h"

class CConfiguredH264 : public IClassFactory {
  public:
    explicit CConfiguredH264(const EncodeSettings *settings);

    // Slot order matters to the platform: IUnknown, CreateInstance, LockServer, destructor.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
    virtual ~CConfiguredH264();

    // Registers this object, for this process only, as the encoder "Configured H264".
    HRESULT Register();
    HRESULT Unregister();
    bool registered() const { return registered_; }

  private:
    volatile LONG refs_ = 0;
    bool registered_ = false;
    const EncodeSettings *settings_;
};

// Module locks held by live factories and LockServer.
LONG quickmuxModuleLocks();
