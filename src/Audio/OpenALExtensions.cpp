/*
 * Looks up the optional OpenAL entry points at run time and records which extensions can be used.
 * The pointers and flags defined here are shared process-wide state that the five installers fill.
 * An installer first asks whether its extension is present; if not, it warns and returns false
 * with its pointers and flag untouched. Otherwise it resolves the entry points by name, raises its
 * flag and returns true. The installers don't depend on one another, so an absent extension
 * doesn't prevent the others from being installed.
 */
#include "OpenALExtensions.hpp"

#include "Tracer.hpp"

namespace Ovl::Audio::OpenAL
{
	namespace
	{
		constexpr auto TracerTag{"OpenAL.Extension"};

		/* The experimental form of the source events in OpenAL Soft 1.19: same entry points and callback, its own
		 * number for a source state change. */
		constexpr auto ExperimentalEventsName{"AL_SOFTX_events"};
		constexpr ALenum ExperimentalSourceStateChangedEventType{0x1223};

		// The function type is deduced from the destination variable, and the cast trusts it:
		// nothing checks that the name passed matches that signature, so the variable and the
		// string must be changed together. A name the library doesn't know yields null.
		template< typename pointer_t >
		void
		loadAL (pointer_t & pointer, const char * name) noexcept
		{
			pointer = reinterpret_cast< pointer_t >(::alGetProcAddress(name));
		}

		// The ALC counterpart of loadAL(), resolving through a device. A null device is accepted
		// for extensions that belong to the library rather than to an opened device, as the
		// loopback and thread-local installers do.
		template< typename pointer_t >
		void
		loadALC (pointer_t & pointer, ALCdevice * device, const char * name) noexcept
		{
			pointer = reinterpret_cast< pointer_t >(::alcGetProcAddress(device, name));
		}
	}

	// Inside this namespace the unqualified names designate these variables, which is why calls to
	// the library's own functions are written with a leading "::". Constant initialisation makes
	// them null before any code runs.
	LPALEVENTCONTROLSOFT alEventControlSOFT{nullptr};
	LPALEVENTCALLBACKSOFT alEventCallbackSOFT{nullptr};
	LPALGETPOINTERSOFT alGetPointerSOFT{nullptr};
	LPALGETPOINTERVSOFT alGetPointervSOFT{nullptr};

	LPALCEVENTISSUPPORTEDSOFT alcEventIsSupportedSOFT{nullptr};
	LPALCEVENTCONTROLSOFT alcEventControlSOFT{nullptr};
	LPALCEVENTCALLBACKSOFT alcEventCallbackSOFT{nullptr};

	// These functions carry the "al" prefix, yet they are resolved with loadALC() because EFX is
	// published as an ALC extension of the device.
	LPALGENEFFECTS alGenEffects{nullptr};
	LPALDELETEEFFECTS alDeleteEffects{nullptr};
	LPALISEFFECT alIsEffect{nullptr};
	LPALEFFECTI alEffecti{nullptr};
	LPALEFFECTIV alEffectiv{nullptr};
	LPALEFFECTF alEffectf{nullptr};
	LPALEFFECTFV alEffectfv{nullptr};
	LPALGETEFFECTI alGetEffecti{nullptr};
	LPALGETEFFECTIV alGetEffectiv{nullptr};
	LPALGETEFFECTF alGetEffectf{nullptr};
	LPALGETEFFECTFV alGetEffectfv{nullptr};
	LPALGENFILTERS alGenFilters{nullptr};
	LPALDELETEFILTERS alDeleteFilters{nullptr};
	LPALISFILTER alIsFilter{nullptr};
	LPALFILTERI alFilteri{nullptr};
	LPALFILTERIV alFilteriv{nullptr};
	LPALFILTERF alFilterf{nullptr};
	LPALFILTERFV alFilterfv{nullptr};
	LPALGETFILTERI alGetFilteri{nullptr};
	LPALGETFILTERIV alGetFilteriv{nullptr};
	LPALGETFILTERF alGetFilterf{nullptr};
	LPALGETFILTERFV alGetFilterfv{nullptr};
	LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots{nullptr};
	LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots{nullptr};
	LPALISAUXILIARYEFFECTSLOT alIsAuxiliaryEffectSlot{nullptr};
	LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti{nullptr};
	LPALAUXILIARYEFFECTSLOTIV alAuxiliaryEffectSlotiv{nullptr};
	LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotf{nullptr};
	LPALAUXILIARYEFFECTSLOTFV alAuxiliaryEffectSlotfv{nullptr};
	LPALGETAUXILIARYEFFECTSLOTI alGetAuxiliaryEffectSloti{nullptr};
	LPALGETAUXILIARYEFFECTSLOTIV alGetAuxiliaryEffectSlotiv{nullptr};
	LPALGETAUXILIARYEFFECTSLOTF alGetAuxiliaryEffectSlotf{nullptr};
	LPALGETAUXILIARYEFFECTSLOTFV alGetAuxiliaryEffectSlotfv{nullptr};

	LPALCLOOPBACKOPENDEVICESOFT alcLoopbackOpenDeviceSOFT{nullptr};
	LPALCISRENDERFORMATSUPPORTEDSOFT alcIsRenderFormatSupportedSOFT{nullptr};
	LPALCRENDERSAMPLESSOFT alcRenderSamplesSOFT{nullptr};

	PFNALCSETTHREADCONTEXTPROC alcSetThreadContext{nullptr};
	PFNALCGETTHREADCONTEXTPROC alcGetThreadContext{nullptr};

	bool g_isEFXAvailable{false};
	int g_maxAuxiliarySends{0};
	bool g_isEventsAvailable{false};
	// Kept as a variable because the number depends on which events extension was found; code that
	// enables or receives the event has to compare with this value, not with the header's
	// constant.
	ALenum g_sourceStateChangedEventType{0};
	bool g_isSystemEventsAvailable{false};
	bool g_isLoopbackAvailable{false};
	bool g_isThreadLocalContextAvailable{false};

	bool
	installExtensionEvents () noexcept
	{
		// The name and the event number form a pair and start as the standard one, which wins when
		// both extensions are present.
		const char * name = "AL_SOFT_events";
		ALenum sourceStateChanged = AL_EVENT_TYPE_SOURCE_STATE_CHANGED_SOFT;

		// This query addresses the current context, so one must be current on the calling thread.
		if ( ::alIsExtensionPresent(name) != AL_TRUE )
		{
			if ( ::alIsExtensionPresent(ExperimentalEventsName) != AL_TRUE )
			{
				TraceWarning{TracerTag} << "The device doesn't support the 'AL_SOFT_events' extension !";

				return false;
			}

			// Both halves of the pair switch together: with only AL_SOFTX_events present, the
			// stored event number becomes 0x1223 and the success trace names the experimental
			// extension.
			name = ExperimentalEventsName;
			sourceStateChanged = ExperimentalSourceStateChangedEventType;
		}

		// The entry points have the same names under both extensions, so one set of lookups serves
		// either case.
		loadAL(alEventControlSOFT, "alEventControlSOFT");
		loadAL(alEventCallbackSOFT, "alEventCallbackSOFT");
		loadAL(alGetPointerSOFT, "alGetPointerSOFT");
		loadAL(alGetPointervSOFT, "alGetPointervSOFT");

		g_sourceStateChangedEventType = sourceStateChanged;
		g_isEventsAvailable = true;

		TraceSuccess{TracerTag} << "The device support '" << name << "' extension.";

		return true;
	}

	bool
	installExtensionSystemEvents (ALCdevice * device) noexcept
	{
		if ( ::alcIsExtensionPresent(device, "ALC_SOFT_system_events") != ALC_TRUE )
		{
			TraceWarning{TracerTag} << "The device doesn't support the 'ALC_SOFT_system_events' extension !";

			return false;
		}

		loadALC(alcEventIsSupportedSOFT, device, "alcEventIsSupportedSOFT");
		loadALC(alcEventControlSOFT, device, "alcEventControlSOFT");
		loadALC(alcEventCallbackSOFT, device, "alcEventCallbackSOFT");

		g_isSystemEventsAvailable = true;

		TraceSuccess{TracerTag} << "The device support 'ALC_SOFT_system_events' extension.";

		return true;
	}

	bool
	installExtensionEFX (ALCdevice * device) noexcept
	{
		if ( ::alcIsExtensionPresent(device, "ALC_EXT_EFX") != ALC_TRUE )
		{
			TraceWarning{TracerTag} << "The device doesn't support the 'ALC_EXT_EFX' extension !";

			return false;
		}

		g_isEFXAvailable = true;

		// Starts at 0 so that a query which writes nothing reports no auxiliary send. The token
		// belongs to EFX, hence the query comes after the presence test.
		ALCint sends = 0;
		::alcGetIntegerv(device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
		g_maxAuxiliarySends = sends;

		loadALC(alGenEffects, device, "alGenEffects");
		loadALC(alDeleteEffects, device, "alDeleteEffects");
		loadALC(alIsEffect, device, "alIsEffect");
		loadALC(alEffecti, device, "alEffecti");
		loadALC(alEffectiv, device, "alEffectiv");
		loadALC(alEffectf, device, "alEffectf");
		loadALC(alEffectfv, device, "alEffectfv");
		loadALC(alGetEffecti, device, "alGetEffecti");
		loadALC(alGetEffectiv, device, "alGetEffectiv");
		loadALC(alGetEffectf, device, "alGetEffectf");
		loadALC(alGetEffectfv, device, "alGetEffectfv");
		loadALC(alGenFilters, device, "alGenFilters");
		loadALC(alDeleteFilters, device, "alDeleteFilters");
		loadALC(alIsFilter, device, "alIsFilter");
		loadALC(alFilteri, device, "alFilteri");
		loadALC(alFilteriv, device, "alFilteriv");
		loadALC(alFilterf, device, "alFilterf");
		loadALC(alFilterfv, device, "alFilterfv");
		loadALC(alGetFilteri, device, "alGetFilteri");
		loadALC(alGetFilteriv, device, "alGetFilteriv");
		loadALC(alGetFilterf, device, "alGetFilterf");
		loadALC(alGetFilterfv, device, "alGetFilterfv");
		loadALC(alGenAuxiliaryEffectSlots, device, "alGenAuxiliaryEffectSlots");
		loadALC(alDeleteAuxiliaryEffectSlots, device, "alDeleteAuxiliaryEffectSlots");
		loadALC(alIsAuxiliaryEffectSlot, device, "alIsAuxiliaryEffectSlot");
		loadALC(alAuxiliaryEffectSloti, device, "alAuxiliaryEffectSloti");
		loadALC(alAuxiliaryEffectSlotiv, device, "alAuxiliaryEffectSlotiv");
		loadALC(alAuxiliaryEffectSlotf, device, "alAuxiliaryEffectSlotf");
		loadALC(alAuxiliaryEffectSlotfv, device, "alAuxiliaryEffectSlotfv");
		loadALC(alGetAuxiliaryEffectSloti, device, "alGetAuxiliaryEffectSloti");
		loadALC(alGetAuxiliaryEffectSlotiv, device, "alGetAuxiliaryEffectSlotiv");
		loadALC(alGetAuxiliaryEffectSlotf, device, "alGetAuxiliaryEffectSlotf");
		loadALC(alGetAuxiliaryEffectSlotfv, device, "alGetAuxiliaryEffectSlotfv");

		TraceSuccess{TracerTag} << "The device support 'ALC_EXT_EFX' extension.";

		return true;
	}

	bool
	installExtensionLoopback () noexcept
	{
		// The null device asks about the library itself: loopback devices are opened through this
		// very extension, so there is none to query yet.
		if ( ::alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE )
		{
			TraceWarning{TracerTag} << "The 'ALC_SOFT_loopback' extension is not available !";

			return false;
		}

		loadALC(alcLoopbackOpenDeviceSOFT, nullptr, "alcLoopbackOpenDeviceSOFT");
		loadALC(alcIsRenderFormatSupportedSOFT, nullptr, "alcIsRenderFormatSupportedSOFT");
		loadALC(alcRenderSamplesSOFT, nullptr, "alcRenderSamplesSOFT");

		// All three are needed to open a loopback device, check its format and pull samples. If
		// one is missing, those already resolved stay set while the flag stays false, so the flag,
		// not a single pointer, tells whether loopback is usable.
		if ( alcLoopbackOpenDeviceSOFT == nullptr || alcIsRenderFormatSupportedSOFT == nullptr || alcRenderSamplesSOFT == nullptr )
		{
			TraceError{TracerTag} << "Failed to resolve 'ALC_SOFT_loopback' function pointers !";

			return false;
		}

		g_isLoopbackAvailable = true;

		TraceSuccess{TracerTag} << "The 'ALC_SOFT_loopback' extension installed.";

		return true;
	}

	bool
	installExtensionThreadLocalContext () noexcept
	{
		// Queried without a device, since choosing a context for one thread is a feature of the
		// library.
		if ( ::alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context") != ALC_TRUE )
		{
			TraceWarning{TracerTag} << "The 'ALC_EXT_thread_local_context' extension is not available !";

			return false;
		}

		loadALC(alcSetThreadContext, nullptr, "alcSetThreadContext");
		loadALC(alcGetThreadContext, nullptr, "alcGetThreadContext");

		// Setting and reading the thread's context go together: with only one resolved, the flag
		// stays false and the extension counts as unavailable.
		if ( alcSetThreadContext == nullptr || alcGetThreadContext == nullptr )
		{
			TraceError{TracerTag} << "Failed to resolve 'ALC_EXT_thread_local_context' function pointers !";

			return false;
		}

		g_isThreadLocalContextAvailable = true;

		TraceSuccess{TracerTag} << "The 'ALC_EXT_thread_local_context' extension installed.";

		return true;
	}
}
