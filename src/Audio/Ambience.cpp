/*
 * Plays a background of one looping sound plus short random effects, using sources borrowed from
 * the audio manager's pool. start() leases and configures the sources, then update() runs once per
 * logic cycle, counting each channel's delay down and drawing a sound, pitch, place and new delay
 * when it has passed. Sources are held between start() and stop(), apart from a suspension, during
 * which the state is kept and wakeup() leases them again. A loop sound that is still loading is
 * observed, and the end of its load reaches update() through one atomic flag, so playback is
 * started on the logic thread. A JSON sound set can fill the same fields that the setters write.
 */
#include "Ambience.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>
#include <sstream>

#include "Audio/Manager.hpp"
#include "Base/FastJSON.hpp"
#include "Base/PortableRandom.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	using Base::Math::Vector;

	namespace
	{
		/* The nesting depth at which a sound-set file is refused. */
		constexpr int32_t SoundSetStackLimit{16};

		/* The logic cycles per second of update(). */
		constexpr uint64_t CyclesPerSecond{60};

		/* A draw in [0, 1). */
		float
		unit (std::mt19937 & random) noexcept
		{
			return Base::PortableRandom::uniformReal(random, 0.0F, 1.0F);
		}

		/* A draw in [-bound, bound) on each axis. */
		Vector< 3, float >
		drawInCube (std::mt19937 & random, float bound) noexcept
		{
			// Braced initialisation evaluates left to right, so x, y and z take their draws in
			// that order and one seed gives one position. With a bound of 1000, a draw of 0.75
			// gives -1000 + 2000 * 0.75 = 500.
			return {-bound + 2.0F * bound * unit(random), -bound + 2.0F * bound * unit(random), -bound + 2.0F * bound * unit(random)};
		}

		/* "The '<key>' section in JSON file is ill-formed !" */
		void
		traceIllFormedSection (const char * key)
		{
			TraceError{Ambience::ClassId} << "The '" << key << "' section in JSON file is ill-formed !";
		}
	}

	// The test for values near 0 comes before the clamp, otherwise a pitch of 0 would end up at
	// the lower bound instead of 1. Other values are clamped: 3 becomes 2, and -1 becomes 0.5. NaN
	// needs its own test because std::clamp would hand it back unchanged.
	float
	AmbienceChannel::playablePitch (float pitch) noexcept
	{
		if ( std::isnan(pitch) || std::abs(pitch) <= FLT_EPSILON )
		{
			return 1.0F;
		}

		return std::clamp(pitch, Source::MinimumPitch, Source::MaximumPitch);
	}

	uint32_t
	AmbienceChannel::effectLength (const Base::WaveFactory::Wave< int16_t > & wave, float pitch) noexcept
	{
		// Both divisors below are covered here: a wave without a frequency or channels counts as
		// empty.
		if ( wave.frequency() == 0 || wave.channelCount() == 0 || wave.sampleCount() == 0 )
		{
			return 0;
		}

		// Samples are counted over all channels, so 88200 samples in stereo make 44100 frames. At
		// 44100 Hz that is 1000 ms, and a pitch of 2 halves it to 500 ms.
		const auto frames = static_cast< float >(wave.sampleCount() / wave.channelCount());
		const auto length = frames * 1000.0F / static_cast< float >(wave.frequency());
		/* Within [0.5, 2] the quotient is finite and positive; an absurdly long wave saturates. */
		const auto played = static_cast< double >(length) / static_cast< double >(playablePitch(pitch));

		// The comparison is done in double because the largest 32-bit value has no exact float
		// form: it would round up to 2^32, and converting that back to uint32_t would be
		// undefined.
		return static_cast< uint32_t >(std::min(played, static_cast< double >(std::numeric_limits< uint32_t >::max())));
	}

	uint32_t
	AmbienceChannel::play (const AmbienceSound & sound, float radius, const Vector< 3, float > & listenerPosition, std::mt19937 & random) noexcept
	{
		/* The samples and the buffer are the loading thread's until the load ends. */
		if ( sound.sound == nullptr || !sound.sound->isLoaded() )
		{
			return 0;
		}

		// The bounds are made playable first and ordered afterwards, since an entry may carry them
		// in either order or out of range.
		const auto lower = std::min(playablePitch(sound.minimumPitch), playablePitch(sound.maximumPitch));
		const auto upper = std::max(playablePitch(sound.minimumPitch), playablePitch(sound.maximumPitch));
		// Equal bounds use no random draw. Otherwise bounds of 0.8 and 1.2 with a draw of 0.25
		// give a pitch of 0.9.
		const auto pitch = lower == upper ? lower : lower + (upper - lower) * unit(random);

		m_position = drawInCube(random, std::abs(radius));
		m_velocity = sound.radialVelocity > 0.0F ? drawInCube(random, sound.radialVelocity) : Vector< 3, float >{};

		// A relative source is placed in the listener's own space, where the drawn offset is
		// already the final position. A non-relative one needs world coordinates, so the
		// listener's position is added.
		if ( !sound.relative )
		{
			m_position += listenerPosition;
		}

		// Each component is drawn in [-1, 1) and the vector then normalised, leaving an
		// orientation only.
		auto direction = Vector< 3, float >{2.0F * unit(random) - 1.0F, 2.0F * unit(random) - 1.0F, 2.0F * unit(random) - 1.0F};
		direction.normalize();

		m_source->setRelativeState(sound.relative);
		m_source->setPosition(m_position);
		m_source->setVelocity(m_velocity);
		m_source->setDirection(direction);
		m_source->setGain(sound.gain);
		m_source->setPitch(pitch);

		// The source is fully configured before it plays, so the effect does not begin with the
		// place, gain or pitch of the previous one. On refusal the caller gets 0 and adds just a
		// gap before its next attempt.
		if ( !m_source->play(sound.sound, PlayMode::Once) )
		{
			return 0;
		}

		return effectLength(sound.sound->localData(), pitch);
	}

	void
	AmbienceChannel::update () noexcept
	{
		++m_elapsedCycles;

		// A sound at rest skips the source call below. The velocity is added whole once per cycle,
		// so 0.5 on an axis moves the sound 30 units in 60 cycles.
		const bool moving = std::abs(m_velocity[0]) > FLT_EPSILON || std::abs(m_velocity[1]) > FLT_EPSILON || std::abs(m_velocity[2]) > FLT_EPSILON;

		if ( moving )
		{
			m_position += m_velocity;
			m_source->setPosition(m_position);
		}
	}

	Ambience::Ambience (Manager & audioManager) noexcept :
		m_audioManager{audioManager}
	{

	}

	// Resetting here ends the observation of the loop sound, so that a load finishing later does
	// not notify a destroyed object.
	Ambience::~Ambience ()
	{
		this->resetSoundSet();
	}

	void
	Ambience::resetSoundSet () noexcept
	{
		// Sources let go of their sounds before the sound pointers are dropped, and the
		// observation ends while m_loopSound still keeps its target alive.
		this->releaseSources();

		if ( m_loopSound != nullptr )
		{
			this->forget(m_loopSound.get());
		}

		m_directFilter.reset();
		m_loopSound.reset();
		m_sounds.clear();
		m_channelCount = DefaultChannelCount;
		m_loopGain = DefaultLoopGain;
		m_radius = DefaultRadius;
		m_state = State::Stopped;
	}

	void
	Ambience::setRadius (float radius) noexcept
	{
		m_radius = std::isnan(radius) ? MinimumRadius : std::clamp(std::abs(radius), MinimumRadius, MaximumRadius);

		for ( const auto & channel : m_channels )
		{
			// These distances match those of prepareSource(), so channels already leased follow a
			// new radius at once: 1000 gives 500 and 2000.
			channel.source().setReferenceDistance(m_radius * 0.5F);
			channel.source().setMaxDistance(m_radius * 2.0F);
		}
	}

	bool
	Ambience::setLoopSound (const std::shared_ptr< SoundResource > & sound, float gain) noexcept
	{
		if ( sound == nullptr )
		{
			TraceError{ClassId} << "The sound resource is null !";

			return false;
		}

		// Setting the same sound again keeps its observation, which a load in progress still
		// needs. A different one is forgotten before the assignment below, which may release the
		// last reference to it.
		if ( m_loopSound != nullptr && m_loopSound != sound )
		{
			this->forget(m_loopSound.get());
		}

		m_loopSound = sound;
		m_loopGain = gain;

		return true;
	}

	bool
	Ambience::addSound (const AmbienceSound & sound)
	{
		if ( sound.sound == nullptr )
		{
			TraceError{ClassId} << "The sound resource is null !";

			return false;
		}

		m_sounds.push_back(sound);

		return true;
	}

	bool
	Ambience::addSound (const std::shared_ptr< SoundResource > & sound, float gain, bool relative, float minimumPitch, float maximumPitch, float radialVelocity)
	{
		if ( sound == nullptr )
		{
			TraceError{ClassId} << "The sound resource is null !";

			return false;
		}

		// Applied after the bounds are ordered, so it can reverse them: 0 and 0.6 become 1 and
		// 0.6. play() orders them again. NaN passes through here and counts as 1 when played.
		const auto keepPitch = [] (float pitch) {
			return std::abs(pitch) <= FLT_EPSILON ? 1.0F : pitch;
		};

		AmbienceSound entry{sound};

		// NaN fails this comparison too, and so leaves the entry's default gain.
		if ( gain >= 0.0F )
		{
			entry.gain = gain;
		}

		entry.relative = relative;
		entry.minimumPitch = keepPitch(std::min(minimumPitch, maximumPitch));
		entry.maximumPitch = keepPitch(std::max(minimumPitch, maximumPitch));
		entry.radialVelocity = std::abs(radialVelocity);

		m_sounds.push_back(std::move(entry));

		return true;
	}

	bool
	Ambience::enableDirectFilter (const std::shared_ptr< Filters::Abstract > & filter) noexcept
	{
		// Stored before any source is tried, so sources leased later receive it through
		// prepareSource() even if one held now refuses it.
		m_directFilter = filter;

		if ( m_loopSource && !m_loopSource->enableDirectFilter(filter) )
		{
			return false;
		}

		return std::ranges::all_of(m_channels, [&filter] (const AmbienceChannel & channel) {
			return channel.source().enableDirectFilter(filter);
		});
	}

	void
	Ambience::disableDirectFilter () noexcept
	{
		if ( m_loopSource )
		{
			m_loopSource->disableDirectFilter();
		}

		for ( const auto & channel : m_channels )
		{
			channel.source().disableDirectFilter();
		}

		m_directFilter.reset();
	}

	void
	Ambience::prepareSource (Source & source, bool relative, float gain) const noexcept
	{
		source.setRelativeState(relative);
		source.setGain(gain);

		// Distances are set just for sources prepared as non-relative. The loop source, prepared
		// as relative, stays at the listener and does without them.
		if ( !relative )
		{
			source.setReferenceDistance(m_radius * 0.5F);
			source.setMaxDistance(m_radius * 2.0F);
		}

		if ( m_directFilter != nullptr )
		{
			static_cast< void >(source.enableDirectFilter(m_directFilter));
		}
	}

	// The loop source is mandatory when there is a loop sound, while channels are taken as far as
	// the pool goes: with 4 wanted and 2 available, the ambience runs on 2. A failure can leave a
	// loop source leased, which start() hands back with releaseSources().
	bool
	Ambience::allocateSources () noexcept
	{
		if ( m_loopSound != nullptr )
		{
			m_loopSource = m_audioManager.requestSource();
			m_loopStarted = false;

			if ( !m_loopSource )
			{
				return false;
			}

			this->prepareSource(*m_loopSource, true, m_loopGain);
		}

		// An ambience with just a loop needs no channels, so the channel count is not checked for
		// it.
		if ( m_sounds.empty() )
		{
			return true;
		}

		if ( m_channelCount == 0 )
		{
			TraceWarning{ClassId} << "Channel count parameter must a least be 1 !";

			return false;
		}

		if ( m_channels.size() == m_channelCount )
		{
			return true;
		}

		m_channels.clear();

		while ( m_channels.size() < m_channelCount )
		{
			auto source = m_audioManager.requestSource();

			if ( !source )
			{
				return !m_channels.empty();
			}

			// The non-relative state and gain of 1 are starting values: play() sets both again
			// from the sound it draws.
			this->prepareSource(*source, false, 1.0F);
			m_channels.emplace_back(std::move(source));
		}

		return true;
	}

	void
	Ambience::releaseSources () noexcept
	{
		if ( m_loopSource )
		{
			// Stopped and emptied before the lease ends, so the pool does not take back a source
			// still playing this ambience's sound.
			m_loopSource->stop();
			m_loopSource->removeSound();
			m_loopSource.reset();
		}

		m_loopStarted = false;

		for ( const auto & channel : m_channels )
		{
			channel.source().stop();
			channel.source().removeSound();
		}

		m_channels.clear();
	}

	void
	Ambience::startLoop () noexcept
	{
		if ( m_loopSound == nullptr || !m_loopSource )
		{
			return;
		}

		if ( m_loopSound->isLoaded() )
		{
			m_loopStarted = m_loopSource->play(m_loopSound, PlayMode::Loop);

			return;
		}

		// Cleared before observing. In the reverse order, a notification arriving between the two
		// steps would be erased and the loop would never start.
		m_loopSoundSettled.store(false, std::memory_order_release);
		this->observe(m_loopSound.get());

		/* A load that ended before the observation took hold notifies nobody. */
		if ( const auto status = m_loopSound->status(); status == Resources::Status::Loaded || status == Resources::Status::Failed )
		{
			m_loopSoundSettled.store(true, std::memory_order_release);
		}
	}

	// Runs on the logic thread from update(). The status is read again rather than taken from the
	// notification, because the flag says that a load ended but not how.
	void
	Ambience::settleLoopSound () noexcept
	{
		if ( m_loopSound == nullptr )
		{
			return;
		}

		const auto status = m_loopSound->status();

		if ( status == Resources::Status::Loaded )
		{
			// The flag can be raised twice for one load, by the notification and by the check in
			// startLoop(), and wakeup() may have started the loop already. m_loopStarted keeps it
			// from being restarted in those cases.
			if ( m_loopSource && !m_loopStarted )
			{
				m_loopStarted = m_loopSource->play(m_loopSound, PlayMode::Loop);
			}
		}
		else if ( status == Resources::Status::Failed )
		{
			// Forgotten first, because the reset may destroy the sound that the raw pointer
			// designates.
			this->forget(m_loopSound.get());
			m_loopSound.reset();

			/* Nothing left for it to play: the pool takes it back. */
			if ( m_loopSource )
			{
				m_loopSource->stop();
				m_loopSource->removeSound();
				m_loopSource.reset();
			}

			m_loopStarted = false;
		}
	}

	uint32_t
	Ambience::drawGap () noexcept
	{
		return Base::PortableRandom::uniformInteger< uint32_t >(m_random.engine(), MinimumGap, MaximumGap);
	}

	void
	Ambience::restartChannels () noexcept
	{
		// Each channel draws its own first delay, which spreads the first effects out instead of
		// starting them together.
		for ( auto & channel : m_channels )
		{
			channel.restart(this->drawGap());
		}
	}

	Vector< 3, float >
	Ambience::listenerPosition () const noexcept
	{
		std::array< float, 12 > properties{};
		m_audioManager.listenerProperties(properties);

		return {properties[0], properties[1], properties[2]};
	}

	void
	Ambience::start () noexcept
	{
		if ( m_state != State::Stopped )
		{
			return;
		}

		if ( m_loopSound == nullptr && m_sounds.empty() )
		{
			TraceWarning{ClassId} << "No sound effect in ambience ! Cancelling ...";

			return;
		}

		if ( !this->allocateSources() )
		{
			TraceError{ClassId} << "Unable to allocate sources !";

			// Returns whatever was leased before the failure. The state is still Stopped, so
			// start() can be called again later.
			this->releaseSources();

			return;
		}

		this->startLoop();
		this->restartChannels();

		m_state = State::Playing;
	}

	void
	Ambience::stop () noexcept
	{
		if ( m_state == State::Stopped )
		{
			return;
		}

		// m_suspended is left as it is, and wakeup() checks for an ambience stopped during its
		// suspension.
		m_state = State::Stopped;

		this->releaseSources();
	}

	void
	Ambience::pause () noexcept
	{
		// While suspended there are no sources to act on, so the request is ignored and the state
		// does not change.
		if ( m_state != State::Playing || m_suspended )
		{
			return;
		}

		m_state = State::Paused;

		if ( m_loopSource )
		{
			m_loopSource->pause();
		}

		for ( const auto & channel : m_channels )
		{
			channel.source().pause();
		}
	}

	void
	Ambience::resume () noexcept
	{
		if ( m_state != State::Paused || m_suspended )
		{
			return;
		}

		m_state = State::Playing;

		if ( m_loopSource )
		{
			m_loopSource->resume();
		}

		for ( const auto & channel : m_channels )
		{
			channel.source().resume();
		}
	}

	void
	Ambience::suspend () noexcept
	{
		if ( m_state == State::Stopped || m_suspended )
		{
			return;
		}

		m_suspended = true;

		// The state is kept so that wakeup() can tell whether to come back playing or paused.
		this->releaseSources();
	}

	void
	Ambience::wakeup () noexcept
	{
		if ( !m_suspended )
		{
			return;
		}

		m_suspended = false;

		/* Stopped while asleep: nothing to play, so nothing to lease (a stop could not give it back). */
		if ( m_state == State::Stopped )
		{
			return;
		}

		if ( !this->allocateSources() )
		{
			TraceError{ClassId} << "Unable to reallocate sources on wakeup !";

			return;
		}

		// A sound still loading is left alone: the observation made by startLoop() stands, and
		// update() starts the loop once the load ends.
		if ( m_loopSound != nullptr && m_loopSound->isLoaded() && m_loopSource )
		{
			m_loopStarted = m_loopSource->play(m_loopSound, PlayMode::Loop);
		}

		this->restartChannels();

		// The loop was just started above, so a paused ambience pauses it again at once and
		// resume() then finds a source to continue.
		if ( m_state == State::Paused )
		{
			if ( m_loopSource )
			{
				m_loopSource->pause();
			}

			for ( const auto & channel : m_channels )
			{
				channel.source().pause();
			}
		}
	}

	void
	Ambience::update () noexcept
	{
		if ( m_state != State::Playing )
		{
			return;
		}

		// Read and cleared in one step, so a notification raised at the same moment is either
		// taken now or kept for the next cycle. While paused, the flag waits here until playing
		// resumes.
		if ( m_loopSoundSettled.exchange(false, std::memory_order_acq_rel) )
		{
			this->settleLoopSound();
		}

		if ( m_sounds.empty() )
		{
			return;
		}

		// Read at most once per cycle, and not at all unless a non-relative sound is due.
		std::optional< Vector< 3, float > > listener;

		for ( auto & channel : m_channels )
		{
			// The delay must be exceeded, not just reached. With 500 ms, 30 cycles give exactly
			// 500 and the channel still waits; 31 cycles give 516 and the next effect starts.
			if ( channel.elapsedMilliseconds() <= channel.delay() )
			{
				channel.update();

				continue;
			}

			// The upper bound is the last index; the return on an empty list above keeps size() -
			// 1 from wrapping around.
			const auto & sound = m_sounds[Base::PortableRandom::uniformInteger< size_t >(m_random.engine(), 0, m_sounds.size() - 1)];

			if ( !sound.relative && !listener )
			{
				listener = this->listenerPosition();
			}

			const auto length = channel.play(sound, m_radius, listener.value_or(Vector< 3, float >{}), m_random.engine());
			// The delay runs from the start of the effect, so it includes its length: 1200 ms of
			// sound and a gap of 800 give 2000. The sum is made in 64 bits because a saturated
			// length plus a gap would wrap in 32.
			const auto delay = std::min< uint64_t >(static_cast< uint64_t >(length) + this->drawGap(), std::numeric_limits< uint32_t >::max());

			channel.restart(static_cast< uint32_t >(delay));
		}
	}

	bool
	Ambience::onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & /*data*/)
	{
		if ( observable != nullptr && observable->is(SoundResource::ClassUID) &&
			(notificationCode == Resources::ResourceTrait::LoadFinished || notificationCode == Resources::ResourceTrait::LoadFailed) )
		{
			// The release order pairs with the exchange in update(), which does the actual work on
			// the logic thread.
			m_loopSoundSettled.store(true, std::memory_order_release);
		}

		return false;
	}

	bool
	Ambience::loadSoundSet (Resources::Manager & resources, const std::filesystem::path & filepath)
	{
		this->resetSoundSet();

		const auto root = Base::FastJSON::getRootFromFile(filepath, SoundSetStackLimit, false);

		if ( !root )
		{
			std::ostringstream path;
			path << std::quoted(filepath.string());

			TraceError{ClassId} << "Unable to read file " << path.str() << " !";

			return false;
		}

		auto * container = resources.container< SoundResource >();

		if ( container == nullptr )
		{
			TraceError{ClassId} << "No sound container to take the sounds of " << filepath.string() << " from !";

			return false;
		}

		this->readChannelSettings(*root);
		this->readLoopSoundEffect(*root, *container);
		this->readSoundEffectCollection(*root, *container);

		return true;
	}

	void
	Ambience::readChannelSettings (const Json::Value & root) noexcept
	{
		if ( const auto * member = Base::FastJSON::findMember(root, "ChannelCount"); member != nullptr )
		{
			if ( const auto count = Base::FastJSON::asValue< unsigned int >(*member) )
			{
				// A count of 0 is raised to 1 here, since allocateSources() refuses 0 when there
				// are effects to play.
				m_channelCount = std::max< size_t >(*count, 1);
			}
		}

		if ( const auto radius = Base::FastJSON::getValue< float >(root, "Radius") )
		{
			this->setRadius(*radius);
		}
	}

	void
	Ambience::readLoopSoundEffect (const Json::Value & root, Resources::Container< SoundResource > & container)
	{
		const auto * section = Base::FastJSON::findMember(root, "LoopSoundEffect");

		if ( section == nullptr )
		{
			return;
		}

		if ( !section->isObject() )
		{
			traceIllFormedSection("LoopSoundEffect");

			return;
		}

		const auto name = Base::FastJSON::getValue< std::string >(*section, "ResourceName");

		if ( !name || name->empty() )
		{
			TraceError{ClassId} << "The loop sound effect resource name is empty or unspecified !";

			return;
		}

		const auto gain = Base::FastJSON::getValue< float >(*section, "Gain").value_or(DefaultLoopGain);

		// The result can be ignored: setLoopSound() traces a null sound itself, and the ambience
		// can still run on its effects.
		static_cast< void >(this->setLoopSound(container.getResource(*name, true), gain));
	}

	void
	Ambience::readSoundEffectCollection (const Json::Value & root, Resources::Container< SoundResource > & container)
	{
		const auto * section = Base::FastJSON::findMember(root, "SoundEffectCollection");

		if ( section == nullptr )
		{
			return;
		}

		if ( !section->isArray() )
		{
			traceIllFormedSection("SoundEffectCollection");

			return;
		}

		for ( const auto & entry : *section )
		{
			if ( !entry.isObject() )
			{
				TraceError{ClassId} << "A sound effect section in JSON file is ill-formed !";

				continue;
			}

			const auto name = Base::FastJSON::getValue< std::string >(entry, "ResourceName");

			if ( !name || name->empty() )
			{
				TraceError{ClassId} << "A sound effect resource name is empty or unspecified !";

				continue;
			}

			using Base::FastJSON::getValue;

			const auto gain = getValue< float >(entry, "Gain").value_or(0.75F);
			// An entry of a file is relative unless it says otherwise, whereas an AmbienceSound
			// built in code defaults to non-relative.
			const auto relative = getValue< bool >(entry, "Relative").value_or(true);
			const auto minimumPitch = getValue< float >(entry, "MinimumPitch").value_or(1.0F);
			const auto maximumPitch = getValue< float >(entry, "MaximumPitch").value_or(1.0F);
			const auto radialVelocity = getValue< float >(entry, "RadialVelocity").value_or(0.0F);

			if ( !this->addSound(container.getResource(*name, true), gain, relative, minimumPitch, maximumPitch, radialVelocity) )
			{
				return;
			}
		}
	}
}
