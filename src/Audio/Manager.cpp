/*
 * Runs the OpenAL output: chooses and opens a device, makes a context, fills a pool of mono
 * sources and starts the recorder, the capture and the track mixer as sub-services. onInitialize()
 * takes these steps in a fixed order and closeAudioLayer() undoes them, after a failed start as
 * well as at the end. Callers borrow a source through requestSource(), and the SourceRequest gives
 * it back through a shared token that is cut at shutdown, so a handle released later finds no
 * manager to call. Two static flags tell whether the audio system exists and whether sound may
 * play.
 */
#include "Manager.hpp"

#include <cmath>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#ifdef OVALIS_HAS_ALSA
#include <alsa/asoundlib.h>
#endif

#include <AL/al.h>
#include <AL/alext.h>

#include "Arguments.hpp"
#include "Audio/MusicResource.hpp"
#include "Audio/OpenALExtensions.hpp"
#include "Audio/SoundResource.hpp"
#include "Audio/Utility.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Manager.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	// True from the moment a device was listed until closeAudioLayer(); most OpenAL calls below
	// are made only while it holds.
	std::atomic< bool > Manager::s_audioSystemAvailable{false};
	// The switch for playing, turned by enableAudio(); it can be off while the system stays
	// available.
	std::atomic< bool > Manager::s_audioEnabled{false};
	std::atomic< uint32_t > Manager::s_playbackFrequency{Manager::DefaultPlaybackFrequency};
	std::atomic< uint32_t > Manager::s_musicChunkSize{Manager::DefaultMusicChunkSize};

	namespace
	{
		// These bounds apply twice: to the frequency in the settings and to the one the context
		// reports.
		constexpr int MinimumFrequency{1000};
		constexpr int MaximumFrequency{384000};
		/* The mono sources the pool leaves to the rest of the engine (the default source, the track mixer's two). */
		constexpr int ReservedMonoSources{3};
		// The smallest mono grant that makes a pool: 5 leaves 5 - 3 = 2 pooled sources, while 4
		// makes none and the layer is closed.
		constexpr int MinimumPooledGrant{5};
		constexpr auto DisabledText{"The audio sub-system has been disabled at startup !"};

#ifdef OVALIS_HAS_ALSA
		/** @brief ALSA's error handler while the devices are probed: a machine without a sound card is no error of ALSA's to print. */
		void
		quietALSA (const char * /*file*/, int /*line*/, const char * /*function*/, int /*error*/, const char * /*format*/, ...) noexcept
		{
		}
#endif

		/**
		 * @brief Keeps the sound libraries from printing on the process's error stream while the output devices are
		 * probed: ALSA's error handler for its lifetime (OpenAL Soft's own log is silenced by the primary services,
		 * while the process still has one thread). The engine says itself what the probe found.
		 * Main thread, before the first OpenAL call.
		 */
		class QuietSoundLibraries final
		{
			public:

				// The handler is global to the process, so the silence covers every ALSA call made
				// during the object's life.
				QuietSoundLibraries () noexcept
				{
#ifdef OVALIS_HAS_ALSA
					static_cast< void >(::snd_lib_error_set_handler(quietALSA));
#endif
				}

				// Neither copied nor moved: the destructor of a second object would bring the
				// default handler back too early.
				QuietSoundLibraries (const QuietSoundLibraries &) = delete;
				QuietSoundLibraries & operator= (const QuietSoundLibraries &) = delete;
				QuietSoundLibraries (QuietSoundLibraries &&) = delete;
				QuietSoundLibraries & operator= (QuietSoundLibraries &&) = delete;

				~QuietSoundLibraries ()
				{
#ifdef OVALIS_HAS_ALSA
					/* Null is ALSA's own default handler. */
					static_cast< void >(::snd_lib_error_set_handler(nullptr));
#endif
				}
		};

		/** @brief The names of a list of NUL-terminated names ended by an empty one. */
		std::vector< std::string >
		splitNameList (const ALCchar * list)
		{
			std::vector< std::string > names;

			// Steps over each name and its terminator: "A\0BC\0\0" gives "A", then "BC", and stops
			// at the empty name. A null list gives no names.
			for ( const char * name = list; name != nullptr && *name != '\0'; name += std::strlen(name) + 1 )
			{
				names.emplace_back(name);
			}

			return names;
		}

		/** @brief The space-separated names of an extension string, empty pieces dropped. */
		std::vector< std::string >
		splitExtensions (const char * text)
		{
			std::vector< std::string > names;
			std::istringstream stream{text != nullptr ? text : ""};

			// Extraction skips runs of spaces, so doubled or trailing ones produce no empty name.
			for ( std::string name; stream >> name; )
			{
				names.push_back(name);
			}

			return names;
		}
	}

	void
	SourceRequest::reset () noexcept
	{
		if ( m_source == nullptr )
		{
			return;
		}

		// The pool is held weakly: once releaseSources() has dropped the manager's token this may
		// yield null, and the handle then merely lets go of its source.
		if ( const auto pool = m_pool.lock(); pool != nullptr )
		{
			// Held over the whole return, because releaseSources() takes the same lock to clear
			// the manager pointer: the manager cannot start tearing the pool down halfway.
			// releaseSource() takes m_poolLock inside it, so code holding m_poolLock must not take
			// this one.
			const std::lock_guard< std::mutex > guard{pool->lock};

			if ( pool->manager != nullptr )
			{
				pool->manager->releaseSource(m_source);
			}
		}

		m_source.reset();
		m_pool.reset();
	}

	Manager::Manager (PrimaryServices & primaryServices) noexcept :
		ServiceInterface{ClassId},
		ControllableTrait{ClassId},
		m_primaryServices{&primaryServices},
		m_externalInput{&primaryServices},
		m_recorder{&primaryServices, *this}
	{

	}

	Manager::Manager (PrimaryServices & primaryServices, Resources::Manager & resourceManager) noexcept :
		Manager{primaryServices}
	{
		// Only this constructor sets a resource manager and builds the track mixer; with the
		// others, startTrackMixer() returns at once and playing by name does nothing.
		m_resourceManager = &resourceManager;
		m_trackMixer.emplace(primaryServices, resourceManager, *this);
	}

	Manager::Manager () noexcept :
		ServiceInterface{ClassId},
		ControllableTrait{ClassId},
		m_externalInput{nullptr},
		m_recorder{nullptr, *this}
	{

	}

	Manager::~Manager ()
	{
		// Also covers a manager destroyed without a terminate; after a regular one the handles are
		// null and the lists empty, so little is left to do.
		this->closeAudioLayer();
	}

	bool
	Manager::onInitialize ()
	{
		if ( m_primaryServices == nullptr )
		{
			TraceError{ClassId} << "The audio service was built without the primary services: it cannot start.";

			return false;
		}

		auto & settings = m_primaryServices->settings();
		const auto & arguments = m_primaryServices->arguments();

		m_showInformation = settings.getOrSetDefault< bool >("Core/Audio/ShowInformation", false) || arguments.isSwitchPresent("--show-all-infos") || arguments.isSwitchPresent("--show-audio-infos");

		// Switched off on purpose is no failure: the service reports success, and with both flags
		// still false the play calls do nothing.
		if ( arguments.isSwitchPresent("--disable-audio") || !settings.getOrSetDefault< bool >("Core/Audio/Enable", true) )
		{
			TraceWarning{ClassId} << "Audio manager disabled at startup.";

			return true;
		}

		/* What failed was said just before, as clearly as it is known (no sound card is no fault of the engine's). */
		if ( const QuietSoundLibraries quiet; !this->setupAudioOutputDevice() )
		{
			TraceWarning{ClassId} << "No audio device or audio context: the audio layer is disabled.";

			this->closeAudioLayer();

			return false;
		}

		// The device may run at another rate than the one asked for, so the context's answer
		// replaces the configured value. A missing attribute reads as 0, falls outside the range
		// and leaves the configured value in place.
		if ( const int frequency = this->attribute(ALC_FREQUENCY); frequency >= MinimumFrequency && frequency <= MaximumFrequency )
		{
			m_playbackFrequency = static_cast< uint32_t >(frequency);
		}
		else
		{
			TraceWarning{ClassId} << "The OpenAL context reports " << frequency << " Hz, outside [" << MinimumFrequency << ", " << MaximumFrequency << "] Hz: keeping " << m_playbackFrequency << " Hz.";
		}

		// Static copy of the member; it follows the context's rate, not the setting.
		s_playbackFrequency = m_playbackFrequency;
		m_musicChunkSize = settings.getOrSetDefaultInRange< uint32_t >("Core/Audio/MusicChunkSize", DefaultMusicChunkSize, 1024, 1048576);
		s_musicChunkSize = m_musicChunkSize;

		/* First, so that the sources, buffers and listener settings below are made in its loopback context. */
		this->startSubService(m_recorder);

		if ( OpenAL::g_isEFXAvailable )
		{
			::alListenerf(AL_METERS_PER_UNIT, 1.0F);
		}

		::alListenerf(AL_GAIN, std::clamp(settings.getOrSetDefault< float >("Core/Audio/MasterVolume", 0.75F), 0.0F, 1.0F));

		// Kept outside the pool, for the play() calls of this class; it is one of the sources that
		// ReservedMonoSources sets aside.
		m_defaultSource = std::make_shared< Source >();

		// An empty pool ends the start, even though the default source was made.
		if ( !this->createSources() )
		{
			TraceError{ClassId} << "No audio source available at all! Disabling th audio layer.";

			this->closeAudioLayer();

			return false;
		}

		{
			auto token = std::make_shared< SourcePoolToken >();
			// The manager is set before the token is published under m_poolLock. Until then
			// requestSource() answers with an empty handle, even though sources are waiting.
			token->manager = this;

			const std::lock_guard< std::mutex > guard{m_poolLock};
			m_poolToken = std::move(token);
		}

		// Raised once the pool can serve, and before the sub-services below start.
		s_audioEnabled = true;

		this->startSubService(m_externalInput);
		this->startTrackMixer();

		if ( settings.getOrSetDefault< bool >("Core/Audio/EnablePrebuiltSounds", false) )
		{
			this->generateBuiltinSounds();
		}

		if ( m_showInformation )
		{
			TraceInfo{ClassId} << this->getAPIInformation();
		}

		// Errors left over from the start are reported here and do not make it fail.
		if ( alGetErrors("GlobalInitFlush", __FILE__, __LINE__) )
		{
			TraceWarning{ClassId} << "There was unread problem with AL during initialization !";
		}

		if ( alcGetErrors(m_device, "GlobalInitFlush", __FILE__, __LINE__) )
		{
			TraceWarning{ClassId} << "There was unread problem with ALC during initialization !";
		}

		return true;
	}

	bool
	Manager::setupAudioOutputDevice ()
	{
		auto & settings = m_primaryServices->settings();

		m_selectedDeviceName = settings.getOrSetDefault< std::string >("Core/Audio/DeviceName", "AutoDetect");

		// Tries the full enumeration first and the basic one next. A failed first try leaves
		// m_selectedDeviceName as configured, so the second still looks for the name the settings
		// gave.
		if ( !this->selectedOutputDevice(true) && !this->selectedOutputDevice(false) )
		{
			TraceError{ClassId} << "There is no audio output device on the system!";

			return false;
		}

		if ( m_showInformation )
		{
			TraceInfo info{ClassId};
			info << "OpenAL Audio devices :";

			for ( const auto & name : m_deviceNames )
			{
				info << "\n - " << name;
			}

			info << "\nDefault: " << m_selectedDeviceName;
		}

		// Emptied first, so that devices from an earlier run do not stay in the list.
		settings.clearArray("Core/Audio/AvailableDevices");

		for ( const auto & name : m_deviceNames )
		{
			settings.setInArray("Core/Audio/AvailableDevices", name);
		}

		auto frequency = settings.getOrSetDefault< int >("Core/Audio/PlaybackFrequency", static_cast< int >(DefaultPlaybackFrequency));

		// Replaced rather than clamped: 500 Hz in the settings gives the default frequency, not
		// 1000.
		if ( frequency < MinimumFrequency || frequency > MaximumFrequency )
		{
			TraceWarning{ClassId} << "Invalid frequency in settings file! Leaving to default " << DefaultPlaybackFrequency << " Hz.";

			frequency = static_cast< int >(DefaultPlaybackFrequency);
		}

		m_playbackFrequency = static_cast< uint32_t >(frequency);

		m_device = ::alcOpenDevice(m_selectedDeviceName.c_str());

		if ( m_device == nullptr )
		{
			/* OpenAL Soft reports a machine without an output device as "Out of Memory": its error is dropped for what it means. */
			static_cast< void >(::alcGetError(nullptr));

			TraceWarning{ClassId} << "No audio output device was found ('" << m_selectedDeviceName << "' could not be opened: no sound card or sound server answered) : the engine runs without sound.";

			return false;
		}

		// The device did open here, so it is closed on the spot and the pointer cleared, which
		// keeps closeAudioLayer() from closing it a second time.
		if ( alcGetErrors(m_device, "alcOpenDevice()", __FILE__, __LINE__) )
		{
			TraceError{ClassId} << "Unable to open the output audio device '" << m_selectedDeviceName << "' !";

			::alcCloseDevice(m_device);
			m_device = nullptr;

			return false;
		}

		// Asks with the specifier of the enumeration that succeeded, which selectedOutputDevice()
		// noted.
		const auto * ownName = ::alcGetString(m_device, m_allDevicesEnumeration ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
		TraceSuccess{ClassId} << "The output audio device '" << (ownName != nullptr ? ownName : "") << "' selected !";

		const auto outputMode = settings.getOrSetDefault< std::string >("Core/Audio/OutputMode", "Auto");
		// Any text other than "Stereo" and "Surround51" gets the same code as "Auto", without a
		// warning.
		const ALCint outputModeCode = outputMode == "Stereo" ? ALC_STEREO_BASIC_SOFT : (outputMode == "Surround51" ? ALC_SURROUND_5_1_SOFT : 0x19AD);

		{
			std::ostringstream text;
			text << "Audio output mode: " << outputMode << " (0x" << std::hex << outputModeCode << ")";
			TraceInfo{ClassId} << text.str();
		}

		// Pairs of key and value, closed by a single 0. The source counts are requests: what was
		// granted is read back from the context attributes, by createSources() and
		// startTrackMixer().
		const ALCint attributes[]{
			ALC_FREQUENCY, frequency,
			ALC_REFRESH, settings.getOrSetDefaultInRange< int >("Core/Audio/OpenAL/RefreshRate", 46, 1, 1000),
			ALC_SYNC, settings.getOrSetDefaultInRange< int >("Core/Audio/OpenAL/SyncState", 0, 0, 1),
			ALC_MONO_SOURCES, settings.getOrSetDefaultInRange< int >("Core/Audio/OpenAL/MaxMonoSourceCount", 32, 1, 256),
			ALC_STEREO_SOURCES, settings.getOrSetDefaultInRange< int >("Core/Audio/OpenAL/MaxStereoSourceCount", 2, 1, 64),
			ALC_OUTPUT_MODE_SOFT, outputModeCode,
			0
		};

		m_context = ::alcCreateContext(m_device, attributes);

		// From here on a failure leaves the device open, and perhaps the context too;
		// onInitialize() answers a false with closeAudioLayer(), which releases both.
		if ( alcGetErrors(m_device, "alcCreateContext()", __FILE__, __LINE__) || m_context == nullptr )
		{
			TraceError{ClassId} << "Unable to create an audio context !";

			return false;
		}

		if ( ::alcMakeContextCurrent(m_context) != ALC_TRUE || alcGetErrors(m_device, "alcMakeContextCurrent()", __FILE__, __LINE__) )
		{
			TraceError{ClassId} << "Unable set the current audio context !";

			return false;
		}

		// Installed only after the context became current, since OpenAL extension functions are
		// looked up through the current context.
		static_cast< void >(OpenAL::installExtensionEvents());

		if ( settings.getOrSetDefault< bool >("Core/Audio/OpenAL/UseEFXExtensions", true) )
		{
			static_cast< void >(OpenAL::installExtensionSystemEvents(m_device));
			static_cast< void >(OpenAL::installExtensionEFX(m_device));
		}

		return this->saveContextAttributes();
	}

	bool
	Manager::selectedOutputDevice (bool allDevices)
	{
		const char * extension = allDevices ? "ALC_ENUMERATE_ALL_EXT" : "ALC_ENUMERATION_EXT";

		// A null device asks about the library itself, as no device is open yet.
		if ( ::alcIsExtensionPresent(nullptr, extension) != ALC_TRUE )
		{
			TraceError{ClassId} << "OpenAL extension '" << extension << "' not available!";

			return false;
		}

		m_deviceNames.clear();
		// Remembered for the later query of the opened device's name, which must use the matching
		// specifier.
		m_allDevicesEnumeration = allDevices;

		const auto * list = ::alcGetString(nullptr, allDevices ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);

		if ( list == nullptr )
		{
			TraceError{ClassId} << "There is no audio devices!";

			return false;
		}

		m_deviceNames = splitNameList(list);

		if ( m_deviceNames.empty() )
		{
			return false;
		}

		const auto * defaultName = ::alcGetString(nullptr, allDevices ? ALC_DEFAULT_ALL_DEVICES_SPECIFIER : ALC_DEFAULT_DEVICE_SPECIFIER);
		const std::string defaultDevice{defaultName != nullptr ? defaultName : ""};

		// An empty name or "AutoDetect" becomes the concrete default name here; onTerminate()
		// later writes that name to the settings.
		if ( m_selectedDeviceName.empty() || m_selectedDeviceName == "AutoDetect" )
		{
			m_selectedDeviceName = defaultDevice;
		}
		else if ( std::ranges::find(m_deviceNames, m_selectedDeviceName) == m_deviceNames.end() )
		{
			TraceWarning{ClassId} << "The selected output audio device '" << m_selectedDeviceName << "' is not available anymore!";

			m_selectedDeviceName = defaultDevice;
		}

		// Set before the device is opened; when a later step of the start fails, closeAudioLayer()
		// takes it back.
		s_audioSystemAvailable = true;

		return true;
	}

	std::vector< int >
	Manager::getDeviceAttributes () const noexcept
	{
		if ( m_device == nullptr )
		{
			return {};
		}

		// Two calls: the first asks how many integers there are, the second fills a vector of
		// exactly that size. A failed first call leaves 0 and so an empty list.
		ALCint size = 0;
		::alcGetIntegerv(m_device, ALC_ATTRIBUTES_SIZE, 1, &size);

		std::vector< int > attributes(static_cast< size_t >(std::max(size, 0)));

		if ( !attributes.empty() )
		{
			::alcGetIntegerv(m_device, ALC_ALL_ATTRIBUTES, size, attributes.data());
		}

		if ( alcGetErrors(m_device, "alcGetIntegerv", __FILE__, __LINE__) )
		{
			TraceWarning{ClassId} << "Unable to fetch device attributes correctly !";
		}

		return attributes;
	}

	bool
	Manager::saveContextAttributes ()
	{
		const auto attributes = this->getDeviceAttributes();

		if ( attributes.empty() )
		{
			TraceError{ClassId} << "Unable to retrieve context attributes !";

			return false;
		}

		// Reads key and value two by two, up to the 0 key that ends the list. With five entries,
		// two pairs and the 0, the indices are 0 and 2; the test on index + 1 also stops a list
		// that lacks its end mark.
		for ( size_t index = 0; index + 1 < attributes.size() && attributes[index] != 0; index += 2 )
		{
			m_contextAttributes[attributes[index]] = attributes[index + 1];
		}

		return true;
	}

	int
	Manager::attribute (int key) const noexcept
	{
		const auto found = m_contextAttributes.find(key);

		// An absent key and a stored 0 look the same to the caller, which suits the counts and the
		// frequency read here: both mean nothing usable.
		return found != m_contextAttributes.end() ? found->second : 0;
	}

	bool
	Manager::createSources ()
	{
		const std::lock_guard< std::mutex > guard{m_poolLock};
		// What the context granted, which may differ from the number in the settings.
		const int granted = this->attribute(ALC_MONO_SOURCES);

		if ( granted >= MinimumPooledGrant )
		{
			// A grant of 32 gives a pool of 29.
			const auto count = static_cast< size_t >(granted - ReservedMonoSources);
			m_sources.reserve(count);
			// Room for the whole pool is taken now, so a source coming back through
			// releaseSource(), which is noexcept, needs no allocation.
			m_availableSources.reserve(count);

			for ( size_t index = 0; index < count; ++index )
			{
				auto source = std::make_shared< Source >();

				// The driver can run out before the count is reached; the sources made so far are
				// kept and form a smaller pool.
				if ( source->identifier() == 0 )
				{
					TraceWarning{ClassId} << "Unable to create the source #" << index << " !";

					break;
				}

				// Both lists share the source: m_sources keeps the full set, m_availableSources
				// only what is free, and the difference tells how many are lent out.
				m_availableSources.push_back(source);
				m_sources.push_back(std::move(source));
			}
		}

		return !m_sources.empty();
	}

	SourceRequest
	Manager::requestSource () noexcept
	{
		const std::lock_guard< std::mutex > guard{m_poolLock};

		// An exhausted pool and a closed one get the same answer, an empty handle, so the caller
		// has to check for it.
		if ( m_availableSources.empty() || m_poolToken == nullptr )
		{
			return {};
		}

		// Taken from the end, so the source returned last is the first to be lent again.
		auto source = std::move(m_availableSources.back());
		m_availableSources.pop_back();

		return {std::move(source), m_poolToken};
	}

	void
	Manager::releaseSource (const std::shared_ptr< Source > & source) noexcept
	{
		if ( source == nullptr )
		{
			return;
		}

		// Reset before it is listed as free, so that the next borrower does not inherit the
		// settings of the last one. The pool lock is not needed yet, as nobody can request the
		// source before the push below.
		source->resetToDefaults();

		const std::lock_guard< std::mutex > guard{m_poolLock};
		m_availableSources.push_back(source);
	}

	size_t
	Manager::getAvailableSourceCount () const noexcept
	{
		const std::lock_guard< std::mutex > guard{m_poolLock};

		return m_availableSources.size();
	}

	void
	Manager::releaseSources () noexcept
	{
		/* From now on a handle gives its source back to nobody. */
		if ( m_poolToken != nullptr )
		{
			// Waits for a handle that is just giving its source back; once the pointer is null,
			// later handles skip the manager. The lock is let go before m_poolLock is taken, so
			// the two are not nested here.
			const std::lock_guard< std::mutex > guard{m_poolToken->lock};
			m_poolToken->manager = nullptr;
		}

		{
			const std::lock_guard< std::mutex > guard{m_poolLock};
			m_poolToken.reset();

			// With 29 sources in all and 27 free, the trace reports 2 still lent out.
			if ( m_availableSources.size() < m_sources.size() )
			{
				TraceError{ClassId} << "Manager::releaseSources(), contract violation: " << m_sources.size() - m_availableSources.size() << " source(s) still requested at the audio shutdown (a SourceRequest outlived its owner). Their handles keep them, silent.";
			}

			m_availableSources.clear();
			m_sources.clear();
		}

		m_defaultSource.reset();
	}

	void
	Manager::closeAudioLayer () noexcept
	{
		// Each step copes with work already done, so this can follow a failed start, onTerminate()
		// or an earlier call. Playing is switched off first, then the sources go, then the
		// sub-services, and the context and device last.
		s_audioEnabled = false;

		this->releaseSources();

		/* The recorder last: its loopback context holds what the others made. */
		static_cast< void >(this->terminateSubServices(false));
		static_cast< void >(this->terminateSubServices(true));

		/* The objects still held elsewhere turn into silent no-ops before their OpenAL names go with the device. */
		s_audioSystemAvailable = false;

		if ( m_context != nullptr )
		{
			// Detached only if it is the current one: a context must not be current when it is
			// destroyed, and another current context is left alone.
			if ( ::alcGetCurrentContext() == m_context )
			{
				::alcMakeContextCurrent(nullptr);
			}

			::alcDestroyContext(m_context);
			m_context = nullptr;
		}

		if ( m_device != nullptr )
		{
			if ( ::alcCloseDevice(m_device) == ALC_TRUE )
			{
				TraceSuccess{ClassId} << "The output audio device '" << m_selectedDeviceName << "' closed !";
			}
			else
			{
				TraceError{ClassId} << "Unable to close the output audio device '" << m_selectedDeviceName << "' !";
			}

			m_device = nullptr;
		}

		m_contextAttributes.clear();
	}

	void
	Manager::startSubService (ServiceInterface & service)
	{
		// The service receives the list that terminateSubServices() walks at shutdown. A refusal
		// is only traced, and the start of the audio layer goes on without it.
		if ( service.initialize(m_subServices) )
		{
			TraceSuccess{ClassId} << service.name() << " service up !";
		}
		else
		{
			traceOptionalServiceDown(ClassId, service);
		}
	}

	void
	Manager::startTrackMixer ()
	{
		if ( !m_trackMixer.has_value() )
		{
			return;
		}

		if ( !m_trackMixer->initialize(m_subServices) )
		{
			TraceWarning{ClassId} << m_trackMixer->name() << " service failed to execute !";

			return;
		}

		// Done only after a successful start, so a mixer that failed is never registered.
		static_cast< void >(m_trackMixer->registerToObject(*this));

		TraceSuccess{ClassId} << m_trackMixer->name() << " service up !";

		/* A crossfade plays two stereo tracks at once. */
		m_trackMixer->enableCrossFader(this->attribute(ALC_STEREO_SOURCES) >= 2);
	}

	int
	Manager::terminateSubServices (bool withRecorder) noexcept
	{
		int failures = 0;

		// Walks backwards, so the service started last ends first.
		for ( auto service = m_subServices.rbegin(); service != m_subServices.rend(); ++service )
		{
			// In the first pass the recorder is skipped and stays in the list, ready for the
			// second call with withRecorder set.
			if ( *service == nullptr || (*service == &m_recorder && !withRecorder) )
			{
				continue;
			}

			if ( (*service)->terminate() )
			{
				TraceSuccess{ClassId} << (*service)->name() << " sub-service terminated gracefully!";
			}
			else
			{
				TraceError{ClassId} << (*service)->name() << " sub-service failed to terminate properly!";

				++failures;
			}

			*service = nullptr;
		}

		// Ended services were only nulled in the loop, because erasing there would invalidate the
		// iterator. Removing them now means a later call does not end them twice.
		std::erase(m_subServices, nullptr);

		return failures;
	}

	bool
	Manager::onTerminate ()
	{
		s_audioEnabled = false;

		// Without an audio system, after a disabled or failed start, there is nothing to end, and
		// that counts as success.
		if ( !s_audioSystemAvailable )
		{
			return true;
		}

		// Sources go before the buffers further down, since OpenAL refuses to delete a buffer that
		// is still attached to a source.
		this->releaseSources();

		/* The recorder goes last, once everything made in its loopback context is gone. */
		int failures = this->terminateSubServices(false);
		this->releaseResourceBuffers();
		failures += this->terminateSubServices(true);

		if ( alGetErrors("GlobalReleaseFlush", __FILE__, __LINE__) )
		{
			TraceWarning{ClassId} << "There was unread problem with AL during execution !";
		}

		if ( alcGetErrors(m_device, "GlobalReleaseFlush", __FILE__, __LINE__) )
		{
			TraceWarning{ClassId} << "There was unread problem with ALC during execution !";
		}

		// Noted now, because closeAudioLayer() sets m_device to null.
		const bool closeable = m_device != nullptr;
		this->closeAudioLayer();

		if ( closeable && m_primaryServices != nullptr )
		{
			/* A resolved "AutoDetect" is kept as the concrete device name. */
			m_primaryServices->settings().set< std::string >("Core/Audio/DeviceName", m_selectedDeviceName);
		}

		return failures == 0;
	}

	void
	Manager::enableAudio (bool state) noexcept
	{
		// Sound cannot be switched on without an audio system; the flag then keeps its value and
		// only a trace is left.
		if ( !s_audioSystemAvailable )
		{
			TraceInfo{ClassId} << DisabledText;

			return;
		}

		s_audioEnabled = state;
	}

	void
	Manager::setMainLevel (float level) noexcept
	{
		if ( s_audioSystemAvailable )
		{
			::alListenerf(AL_GAIN, std::clamp(level, 0.0F, 1.0F));
		}
	}

	float
	Manager::mainLevel () const noexcept
	{
		// Answers 0 without an audio system, as if muted.
		float level = 0.0F;

		if ( s_audioSystemAvailable )
		{
			::alGetListenerf(AL_GAIN, &level);
		}

		return level;
	}

	void
	Manager::setMetersPerUnit (float meters) noexcept
	{
		if ( !s_audioSystemAvailable || !OpenAL::g_isEFXAvailable )
		{
			return;
		}

		// Written as a negation so that NaN is refused along with 0 and negative values.
		if ( !(meters > 0.0F) )
		{
			TraceWarning{ClassId} << "Meters per unit must more than zero !";

			return;
		}

		::alListenerf(AL_METERS_PER_UNIT, meters);
	}

	float
	Manager::metersPerUnit () const noexcept
	{
		// The neutral scale of 1 is the answer when EFX or the audio system is absent.
		float meters = 1.0F;

		if ( s_audioSystemAvailable && OpenAL::g_isEFXAvailable )
		{
			::alGetListenerf(AL_METERS_PER_UNIT, &meters);
		}

		return meters;
	}

	void
	Manager::setDopplerFactor (float factor) noexcept
	{
		// A factor of 0 is accepted and turns the Doppler effect off; negative, infinite and NaN
		// values are dropped without a trace.
		if ( s_audioSystemAvailable && std::isfinite(factor) && factor >= 0.0F )
		{
			::alDopplerFactor(factor);
		}
	}

	float Manager::dopplerFactor () const noexcept { return s_audioSystemAvailable ? ::alGetFloat(AL_DOPPLER_FACTOR) : 0.0F; }

	void
	Manager::setSpeedOfSound (float speed) noexcept
	{
		// Unlike the Doppler factor, 0 is refused here.
		if ( s_audioSystemAvailable && std::isfinite(speed) && speed > 0.0F )
		{
			::alSpeedOfSound(speed);
		}
	}

	float Manager::speedOfSound () const noexcept { return s_audioSystemAvailable ? ::alGetFloat(AL_SPEED_OF_SOUND) : 0.0F; }

	void
	Manager::setDistanceModel (DistanceModel model) noexcept
	{
		// The enumerators must keep the order of OpenAL's constants, because the model is added to
		// AL_INVERSE_DISTANCE as an offset.
		if ( static_cast< int >(model) <= static_cast< int >(DistanceModel::ExponentClamped) )
		{
			::alDistanceModel(AL_INVERSE_DISTANCE + static_cast< int >(model));
		}
	}

	DistanceModel
	Manager::distanceModel () const noexcept
	{
		const auto model = ::alGetInteger(AL_DISTANCE_MODEL);

		// The reverse of that offset. A value outside the known range, such as AL_NONE, is
		// reported as Inverse.
		if ( model > AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED )
		{
			return static_cast< DistanceModel >(model - AL_INVERSE_DISTANCE);
		}

		return DistanceModel::Inverse;
	}

	void
	Manager::setListenerProperties (const std::array< float, 12 > & properties) noexcept
	{
		// Layout of the twelve floats: 0 to 2 the position, 3 to 8 the orientation (the forward
		// vector, then the up vector), 9 to 11 the velocity. listenerProperties() fills the same
		// layout.
		if ( s_audioSystemAvailable )
		{
			::alListenerfv(AL_POSITION, properties.data());
			::alListenerfv(AL_ORIENTATION, properties.data() + 3);
			::alListenerfv(AL_VELOCITY, properties.data() + 9);
		}
	}

	void
	Manager::listenerProperties (std::array< float, 12 > & properties) const noexcept
	{
		if ( s_audioSystemAvailable )
		{
			::alGetListenerfv(AL_POSITION, properties.data());
			::alGetListenerfv(AL_ORIENTATION, properties.data() + 3);
			::alGetListenerfv(AL_VELOCITY, properties.data() + 9);
		}
	}

	void
	Manager::play (const std::shared_ptr< PlayableInterface > & playable, PlayMode mode, float gain) noexcept
	{
		if ( s_audioEnabled && m_defaultSource != nullptr )
		{
			// All calls share the one default source, so the gain set here stays on it until the
			// next call sets another.
			m_defaultSource->setGain(gain);
			static_cast< void >(m_defaultSource->play(playable, mode));
		}
	}

	void
	Manager::play (const std::string & soundName, PlayMode mode, float gain) noexcept
	{
		if ( !s_audioEnabled || m_defaultSource == nullptr || m_resourceManager == nullptr )
		{
			return;
		}

		auto * sounds = m_resourceManager->container< SoundResource >();

		if ( sounds == nullptr )
		{
			return;
		}

		// A sound that is missing or not loaded yet is skipped silently; it is not queued for
		// later.
		if ( const auto sound = sounds->getResource(soundName, true); sound != nullptr && sound->isLoaded() )
		{
			this->play(sound, mode, gain);
		}
	}

	void
	Manager::releaseResourceBuffers () noexcept
	{
		// Asks each sound and music to let its buffers go while the context still exists; the
		// resources themselves stay in their containers.
		if ( m_resourceManager == nullptr )
		{
			return;
		}

		if ( auto * sounds = m_resourceManager->container< SoundResource >(); sounds != nullptr )
		{
			for ( const auto & sound : sounds->resourcesSnapshot() )
			{
				sound->releaseBuffers();
			}
		}

		if ( auto * musics = m_resourceManager->container< MusicResource >(); musics != nullptr )
		{
			for ( const auto & music : musics->resourcesSnapshot() )
			{
				music->releaseBuffers();
			}
		}
	}

	std::string
	Manager::versionString (int majorKey, int minorKey) const
	{
		if ( !s_audioSystemAvailable )
		{
			TraceInfo{ClassId} << DisabledText;

			return "0.0";
		}

		// Looks in the attributes saved at start-up first and asks the device only for a key that
		// is not there. A major of 1 and a minor of 1 give "1.1".
		const auto read = [this] (int key) {
			if ( const auto found = m_contextAttributes.find(key); found != m_contextAttributes.end() )
			{
				return found->second;
			}

			ALCint value = 0;
			::alcGetIntegerv(m_device, key, 1, &value);

			return value;
		};

		return std::to_string(read(majorKey)) + "." + std::to_string(read(minorKey));
	}

	std::string Manager::getALCVersionString () const { return this->versionString(ALC_MAJOR_VERSION, ALC_MINOR_VERSION); }

	std::string Manager::getEFXVersionString () const { return this->versionString(ALC_EFX_MAJOR_VERSION, ALC_EFX_MINOR_VERSION); }

	std::string
	Manager::getAPIInformation () const
	{
		if ( !s_audioSystemAvailable )
		{
			return "API not loaded !";
		}

		// OpenAL may return null for a string, and building a std::string from null is undefined,
		// hence the test.
		const auto text = [] (ALenum name) {
			const auto * value = ::alGetString(name);

			return std::string{value != nullptr ? value : ""};
		};

		std::ostringstream report;
		report << "OpenAL API information\n - Vendor : " << text(AL_VENDOR) << "\n - Renderer : " << text(AL_RENDERER) << "\n - Version : " << text(AL_VERSION) << "\n - ALC Version : " << this->getALCVersionString() << "\n - EFX Version : " << this->getEFXVersionString() << "\n";

		// Shared by the AL and ALC lists; it writes into the report by reference and prints one
		// line when a list is empty.
		const auto listExtensions = [&report] (const std::vector< std::string > & names, const char * kind) {
			if ( names.empty() )
			{
				report << "No " << kind << " extension available !\n";

				return;
			}

			report << "Available " << kind << " extensions :\n";

			for ( const auto & name : names )
			{
				report << " - " << name << "\n";
			}
		};

		listExtensions(splitExtensions(::alGetString(AL_EXTENSIONS)), "AL");

		report << "ALC information\n";

		for ( const auto & [key, value] : m_contextAttributes )
		{
			report << " - " << alcKeyToLabel(key) << " : " << value << "\n";
		}

		listExtensions(splitExtensions(::alcGetString(nullptr, ALC_EXTENSIONS)), "ALC");

		return report.str();
	}
}
