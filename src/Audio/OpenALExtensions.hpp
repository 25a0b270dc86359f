#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

/* OpenAL Soft 1.19 publishes the source events only as the experimental AL_SOFTX_events, with the same entry points
 * and callback but other event numbers, and neither the system events, the output mode nor the ambisonic loopback
 * keys: their published values are declared here when the headers lack them. */
#ifndef AL_SOFT_events
#define AL_SOFT_events 1
#define AL_EVENT_CALLBACK_FUNCTION_SOFT 0x19A2
#define AL_EVENT_CALLBACK_USER_PARAM_SOFT 0x19A3
#define AL_EVENT_TYPE_BUFFER_COMPLETED_SOFT 0x19A4
#define AL_EVENT_TYPE_SOURCE_STATE_CHANGED_SOFT 0x19A5
#define AL_EVENT_TYPE_DISCONNECTED_SOFT 0x19A6
typedef void (AL_APIENTRY * ALEVENTPROCSOFT)(ALenum eventType, ALuint object, ALuint param, ALsizei length, const ALchar * message, void * userParam);
typedef void (AL_APIENTRY * LPALEVENTCONTROLSOFT)(ALsizei count, const ALenum * types, ALboolean enable);
typedef void (AL_APIENTRY * LPALEVENTCALLBACKSOFT)(ALEVENTPROCSOFT callback, void * userParam);
typedef void * (AL_APIENTRY * LPALGETPOINTERSOFT)(ALenum pname);
typedef void (AL_APIENTRY * LPALGETPOINTERVSOFT)(ALenum pname, void ** values);
#endif

#ifndef ALC_SOFT_system_events
#define ALC_SOFT_system_events 1
#define ALC_PLAYBACK_DEVICE_SOFT 0x19D4
#define ALC_CAPTURE_DEVICE_SOFT 0x19D5
#define ALC_EVENT_TYPE_DEFAULT_DEVICE_CHANGED_SOFT 0x19D6
#define ALC_EVENT_TYPE_DEVICE_ADDED_SOFT 0x19D7
#define ALC_EVENT_TYPE_DEVICE_REMOVED_SOFT 0x19D8
#define ALC_EVENT_SUPPORTED_SOFT 0x19D9
#define ALC_EVENT_NOT_SUPPORTED_SOFT 0x19DA
typedef void (ALC_APIENTRY * ALCEVENTPROCTYPESOFT)(ALCenum eventType, ALCenum deviceType, ALCdevice * device, ALCsizei length, const ALCchar * message, void * userParam);
typedef ALCenum (ALC_APIENTRY * LPALCEVENTISSUPPORTEDSOFT)(ALCenum eventType, ALCenum deviceType);
typedef ALCboolean (ALC_APIENTRY * LPALCEVENTCONTROLSOFT)(ALCsizei count, const ALCenum * events, ALCboolean enable);
typedef void (ALC_APIENTRY * LPALCEVENTCALLBACKSOFT)(ALCEVENTPROCTYPESOFT callback, void * userParam);
#endif

#ifndef ALC_SOFT_output_mode
#define ALC_SOFT_output_mode 1
#define ALC_OUTPUT_MODE_SOFT 0x19AC
#define ALC_ANY_SOFT 0x1200
#define ALC_STEREO_BASIC_SOFT 0x19AE
#define ALC_STEREO_UHJ_SOFT 0x19AF
#define ALC_STEREO_HRTF_SOFT 0x19B2
#define ALC_SURROUND_5_1_SOFT 0x1504
#define ALC_SURROUND_6_1_SOFT 0x1505
#define ALC_SURROUND_7_1_SOFT 0x1506
#endif

#ifndef ALC_SOFT_loopback_bformat
#define ALC_SOFT_loopback_bformat 1
#define ALC_AMBISONIC_LAYOUT_SOFT 0x1997
#define ALC_AMBISONIC_SCALING_SOFT 0x1998
#define ALC_AMBISONIC_ORDER_SOFT 0x1999
#define ALC_MAX_AMBISONIC_ORDER_SOFT 0x199B
#endif

#ifndef ALC_EXT_thread_local_context
typedef ALCboolean (ALC_APIENTRY * PFNALCSETTHREADCONTEXTPROC)(ALCcontext * context);
typedef ALCcontext * (ALC_APIENTRY * PFNALCGETTHREADCONTEXTPROC)();
#endif

/**
 * @brief The OpenAL extensions the audio layer uses: one availability flag per extension and one pointer per entry
 * point, named like the OpenAL function it holds, all zero until installed and never reset afterwards.
 * @note The installers run on the main thread during start-up (the events, system events and EFX ones with the audio
 * context current); every other thread only reads the flags and pointers afterwards. Traces carry "OpenAL.Extension".
 */
namespace Ovl::Audio::OpenAL
{
	/* The source events: AL_SOFT_events or, on OpenAL Soft 1.19, its experimental AL_SOFTX_events. */
	extern LPALEVENTCONTROLSOFT alEventControlSOFT;
	extern LPALEVENTCALLBACKSOFT alEventCallbackSOFT;
	extern LPALGETPOINTERSOFT alGetPointerSOFT;
	extern LPALGETPOINTERVSOFT alGetPointervSOFT;

	/* ALC_SOFT_system_events. */
	extern LPALCEVENTISSUPPORTEDSOFT alcEventIsSupportedSOFT;
	extern LPALCEVENTCONTROLSOFT alcEventControlSOFT;
	extern LPALCEVENTCALLBACKSOFT alcEventCallbackSOFT;

	/* ALC_EXT_EFX. */
	extern LPALGENEFFECTS alGenEffects;
	extern LPALDELETEEFFECTS alDeleteEffects;
	extern LPALISEFFECT alIsEffect;
	extern LPALEFFECTI alEffecti;
	extern LPALEFFECTIV alEffectiv;
	extern LPALEFFECTF alEffectf;
	extern LPALEFFECTFV alEffectfv;
	extern LPALGETEFFECTI alGetEffecti;
	extern LPALGETEFFECTIV alGetEffectiv;
	extern LPALGETEFFECTF alGetEffectf;
	extern LPALGETEFFECTFV alGetEffectfv;
	extern LPALGENFILTERS alGenFilters;
	extern LPALDELETEFILTERS alDeleteFilters;
	extern LPALISFILTER alIsFilter;
	extern LPALFILTERI alFilteri;
	extern LPALFILTERIV alFilteriv;
	extern LPALFILTERF alFilterf;
	extern LPALFILTERFV alFilterfv;
	extern LPALGETFILTERI alGetFilteri;
	extern LPALGETFILTERIV alGetFilteriv;
	extern LPALGETFILTERF alGetFilterf;
	extern LPALGETFILTERFV alGetFilterfv;
	extern LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots;
	extern LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots;
	extern LPALISAUXILIARYEFFECTSLOT alIsAuxiliaryEffectSlot;
	extern LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti;
	extern LPALAUXILIARYEFFECTSLOTIV alAuxiliaryEffectSlotiv;
	extern LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotf;
	extern LPALAUXILIARYEFFECTSLOTFV alAuxiliaryEffectSlotfv;
	extern LPALGETAUXILIARYEFFECTSLOTI alGetAuxiliaryEffectSloti;
	extern LPALGETAUXILIARYEFFECTSLOTIV alGetAuxiliaryEffectSlotiv;
	extern LPALGETAUXILIARYEFFECTSLOTF alGetAuxiliaryEffectSlotf;
	extern LPALGETAUXILIARYEFFECTSLOTFV alGetAuxiliaryEffectSlotfv;

	/* ALC_SOFT_loopback. */
	extern LPALCLOOPBACKOPENDEVICESOFT alcLoopbackOpenDeviceSOFT;
	extern LPALCISRENDERFORMATSUPPORTEDSOFT alcIsRenderFormatSupportedSOFT;
	extern LPALCRENDERSAMPLESSOFT alcRenderSamplesSOFT;

	/* ALC_EXT_thread_local_context. */
	extern PFNALCSETTHREADCONTEXTPROC alcSetThreadContext;
	extern PFNALCGETTHREADCONTEXTPROC alcGetThreadContext;

	extern bool g_isEFXAvailable;
	/** @brief The device's ALC_MAX_AUXILIARY_SENDS: a source's effect-slot indexes stay below it (0 without EFX). */
	extern int g_maxAuxiliarySends;
	extern bool g_isEventsAvailable;
	/** @brief The event number of a source state change under the installed events extension (0 before). */
	extern ALenum g_sourceStateChangedEventType;
	extern bool g_isSystemEventsAvailable;
	extern bool g_isLoopbackAvailable;
	extern bool g_isThreadLocalContextAvailable;

	/** @brief Installs the source events of the current context (AL_SOFT_events, else AL_SOFTX_events). @return Whether usable; a Warning when absent. */
	bool installExtensionEvents () noexcept;

	/** @brief Installs ALC_SOFT_system_events of the device. @return Whether usable; a Warning when absent. */
	bool installExtensionSystemEvents (ALCdevice * device) noexcept;

	/** @brief Installs ALC_EXT_EFX of the device and reads its number of auxiliary sends. @return Whether usable; a Warning when absent. */
	bool installExtensionEFX (ALCdevice * device) noexcept;

	/** @brief Installs ALC_SOFT_loopback (no device needed). @return Whether usable: a Warning when absent, an Error when an entry point is missing. */
	bool installExtensionLoopback () noexcept;

	/** @brief Installs ALC_EXT_thread_local_context (no device needed). @return Whether usable: a Warning when absent, an Error when an entry point is missing. */
	bool installExtensionThreadLocalContext () noexcept;
}
