/*
 * Steps a fixed pool of particles once per logic cycle and hands the live ones to an instanced
 * renderable. A cycle copies the settings and decides on emission under one lock, moves the live
 * particles, fills dead slots with new ones, then rebuilds the packed frames and the world box.
 * Setters, start() and stop() only change state that the next cycle reads. The box reaches the
 * rendering side separately: publishStateForRendering() has to follow the step for a slot to hold
 * that cycle's box.
 */
#include "ParticlesEmitter.hpp"

#include <algorithm>
#include <cmath>

#include "Base/Contract.hpp"
#include "Graphics/RenderableInstance/Multiple.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Scene.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		// Caps the pool at what the instance can hold, so the live frames never outnumber its
		// records: a limit of 500 with a capacity of 200 gives 200.
		[[nodiscard]]
		uint32_t
		limitOf (uint32_t particleLimit, const Graphics::RenderableInstance::Multiple * instance) noexcept
		{
			return instance != nullptr ? std::min(particleLimit, instance->instanceCapacity()) : particleLimit;
		}
	}

	ParticlesEmitter::ParticlesEmitter (std::string name, AbstractEntity & parentEntity, uint32_t particleLimit, std::shared_ptr< Graphics::RenderableInstance::Multiple > instance, Generator::result_type seed) noexcept
		: Abstract{std::move(name), parentEntity},
		m_particleLimit{limitOf(particleLimit, instance.get())},
		m_instance{std::move(instance)},
		m_origin{parentEntity.getWorldCoordinates()},
		m_generator{seed},
		m_particles(m_particleLimit)
	{
		m_liveFrames.reserve(m_particleLimit);
		m_renderBoundingBoxes.fill(Base::Math::Space3D::AACuboid< float >::empty());

		if ( m_instance != nullptr )
		{
			m_instance->setActiveInstanceCount(0);
		}
	}

	std::shared_ptr< Graphics::RenderableInstance::Abstract >
	ParticlesEmitter::getRenderableInstance () const noexcept
	{
		return m_instance;
	}

	void
	ParticlesEmitter::processLogics (Scene & scene) noexcept
	{
		this->step(scene.environmentPhysicalProperties(), scene.cycleForceFields());
	}

	void
	ParticlesEmitter::publishStateForRendering (uint32_t slot) noexcept
	{
		if ( slot >= RenderStateSlotCount )
		{
			Base::abortOnContractViolation(ClassId, "An emitter publishes its state into one of the three render-state slots (0 to 2) !");
		}

		m_renderBoundingBoxes[slot] = m_worldBoundingBox;
	}

	Base::Math::Space3D::AACuboid< float >
	ParticlesEmitter::worldBoundingBoxForRendering (uint32_t slot) const noexcept
	{
		if ( slot >= RenderStateSlotCount )
		{
			Base::abortOnContractViolation(ClassId, "An emitter's state is read from one of the three render-state slots (0 to 2) !");
		}

		// No lock is taken: the slot read here must not be the one the logics thread is writing.
		return m_renderBoundingBoxes[slot];
	}

	void
	ParticlesEmitter::move (const Frame & worldCoordinates) noexcept
	{
		// emitParticles() copies the origin under the same lock, so a birth never sees a
		// half-written frame. Particles already alive keep their own frames.
		const Base::MutexLock lock{m_originMutex};

		m_origin = worldCoordinates;
	}

	void
	ParticlesEmitter::step (const Physics::EnvironmentPhysicalProperties & environment, std::span< const Physics::ForceFieldInterface * const > forceFields) noexcept
	{
		Settings current{};
		bool emits = false;

		{
			/* A start() or stop() from another thread comes wholly before or after the count-down: one in the last
			 * cycle of a timed emission is never undone by its end. */
			const Base::MutexLock lock{m_settingsMutex};

			current = m_settings;
			emits = this->countDownEmission();
		}

		/* The live ones move first, so that a particle born this cycle is drawn once at its birth place. */
		this->stepLiveParticles(environment, forceFields, current);

		if ( emits )
		{
			this->emitParticles(current);
		}

		this->publishLiveParticles();
	}

	bool
	ParticlesEmitter::countDownEmission () noexcept
	{
		if ( !this->isFlagEnabled(Emitting) )
		{
			return false;
		}

		/* A timed emission emits in each of its cycles, the last one included. */
		uint64_t left = m_cyclesLeft.load(std::memory_order_acquire);

		// A count of 0 with the flag set means an untimed emission: the loop is skipped and the
		// cycle emits.
		while ( left > 0 )
		{
			// A failed exchange reloads the count into left, so the retry works on the current
			// value and ends if it has become 0.
			if ( m_cyclesLeft.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel) )
			{
				// With 3 cycles left, three calls return true and leave 2, 1 and 0; the third also
				// clears the flag, so the fourth returns false.
				if ( left == 1 )
				{
					this->disableFlag(Emitting);
				}

				break;
			}
		}

		return true;
	}

	void
	ParticlesEmitter::stepLiveParticles (const Physics::EnvironmentPhysicalProperties & environment, std::span< const Physics::ForceFieldInterface * const > forceFields, const Settings & settings) noexcept
	{
		const auto & properties = this->bodyPhysicalProperties();

		for ( auto & particle : m_particles )
		{
			if ( particle.isDead() )
			{
				continue;
			}

			particle.updateSimulation(environment, properties, particle.getWorldCoordinates(), forceFields);
			// The velocity is read after the simulation call, so its result counts in this same
			// cycle. Size delta and chaos come from the current settings and thus act on particles
			// born earlier too.
			particle.update(particle.velocity(), settings.sizeDeltaPerCycle, settings.chaos, m_generator);
		}
	}

	void
	ParticlesEmitter::emitParticles (const Settings & settings) noexcept
	{
		Frame origin{};

		{
			const Base::MutexLock lock{m_originMutex};

			origin = m_origin;
		}

		// Both ends can be drawn. The distributions need a minimum not above the maximum, which
		// the setters ensure by sorting their arguments.
		std::uniform_int_distribution< uint32_t > lifetimes{settings.minimumLifetime, settings.maximumLifetime};
		std::uniform_real_distribution< float > sizes{settings.minimumSize, settings.maximumSize};
		uint32_t created = 0;

		for ( auto & particle : m_particles )
		{
			// Tested before the slot, so a count of 0 creates nothing. With 5 per cycle and 2 free
			// slots, the loop ends after 2 births and the other 3 are not carried over.
			if ( created >= settings.particlesPerCycle )
			{
				break;
			}

			if ( !particle.isDead() )
			{
				continue;
			}

			const uint32_t lifetime = lifetimes(m_generator);
			// A fixed size skips the draw and takes nothing from the generator, which matters for
			// the sequence a seed gives.
			const float size = settings.minimumSize < settings.maximumSize ? sizes(m_generator) : settings.minimumSize;

			particle.initialize(Physics::Particle::millisecondsOf(lifetime), size, settings.spreadingRadius, origin, m_generator);

			++created;
		}
	}

	void
	ParticlesEmitter::publishLiveParticles () noexcept
	{
		m_liveFrames.clear();
		m_worldBoundingBox = Base::Math::Space3D::AACuboid< float >::empty();

		for ( const auto & particle : m_particles )
		{
			if ( particle.isDead() )
			{
				continue;
			}

			m_liveFrames.push_back(particle.getWorldCoordinates());

			const auto & centre = m_liveFrames.back().position();
			// The absolute value keeps the box from turning inside out on a negative size. A
			// centre at 2 with size 1 spans 1.5 to 2.5.
			const float half = std::abs(particle.size()) * 0.5F;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				m_worldBoundingBox.maximum[axis] = std::max(m_worldBoundingBox.maximum[axis], centre[axis] + half);
				m_worldBoundingBox.minimum[axis] = std::min(m_worldBoundingBox.minimum[axis], centre[axis] - half);
			}
		}

		if ( m_instance == nullptr )
		{
			return;
		}

		if ( !m_liveFrames.empty() )
		{
			m_instance->updateLocalData(m_liveFrames, 0);
		}

		// Set even when nothing lives: 0 hides the records left from the cycle before. The records
		// and the count are both in place before updateVideoMemory() is called.
		m_instance->setActiveInstanceCount(static_cast< uint32_t >(m_liveFrames.size()));
		m_instance->updateVideoMemory();
	}

	void
	ParticlesEmitter::start (uint32_t durationMilliseconds) noexcept
	{
		const Base::MutexLock lock{m_settingsMutex};

		// The count and the flag change under one lock, so countDownEmission() cannot run between
		// the two.
		m_cyclesLeft.exchange(Physics::Particle::cyclesOf(durationMilliseconds), std::memory_order_acq_rel);

		this->enableFlag(Emitting);
	}

	void
	ParticlesEmitter::stop () noexcept
	{
		const Base::MutexLock lock{m_settingsMutex};

		m_cyclesLeft.exchange(0, std::memory_order_acq_rel);

		this->disableFlag(Emitting);
	}

	ParticlesEmitter::Settings
	ParticlesEmitter::settings () const noexcept
	{
		const Base::MutexLock lock{m_settingsMutex};

		return m_settings;
	}

	void
	ParticlesEmitter::setParticlesPerCycle (uint32_t count) noexcept
	{
		const Base::MutexLock lock{m_settingsMutex};

		m_settings.particlesPerCycle = std::min(count, m_particleLimit);
	}

	void
	ParticlesEmitter::setParticleLifetime (uint32_t cycles) noexcept
	{
		if ( cycles == 0 )
		{
			TraceError{ClassId} << "The life parameter must at least be 1 !";

			return;
		}

		const Base::MutexLock lock{m_settingsMutex};

		m_settings.minimumLifetime = cycles;
		m_settings.maximumLifetime = cycles;
	}

	void
	ParticlesEmitter::setParticleLifetime (uint32_t cyclesA, uint32_t cyclesB) noexcept
	{
		if ( cyclesA == 0 || cyclesB == 0 )
		{
			TraceError{ClassId} << "The minimum/maximum lifetime parameter must at least be 1 !";

			return;
		}

		const Base::MutexLock lock{m_settingsMutex};

		// Both ends change under one lock, so a cycle never copies a minimum from one call and a
		// maximum from another.
		m_settings.minimumLifetime = std::min(cyclesA, cyclesB);
		m_settings.maximumLifetime = std::max(cyclesA, cyclesB);
	}

	void
	ParticlesEmitter::setParticleSize (float size) noexcept
	{
		this->setParticleSize(size, size);
	}

	void
	ParticlesEmitter::setParticleSize (float sizeA, float sizeB) noexcept
	{
		if ( !std::isfinite(sizeA) || !std::isfinite(sizeB) )
		{
			this->traceNonFiniteValue("setParticleSize");

			return;
		}

		const Base::MutexLock lock{m_settingsMutex};

		m_settings.minimumSize = std::min(sizeA, sizeB);
		m_settings.maximumSize = std::max(sizeA, sizeB);
	}

	void
	ParticlesEmitter::setParticleSizeDeltaPerCycle (float delta) noexcept
	{
		this->storeFinite(&Settings::sizeDeltaPerCycle, delta, "setParticleSizeDeltaPerCycle");
	}

	void
	ParticlesEmitter::setSpreadingRadius (float radius) noexcept
	{
		// The sign is dropped before the check: -2 is stored as 2, and an infinity of either sign
		// is still refused.
		this->storeFinite(&Settings::spreadingRadius, std::abs(radius), "setSpreadingRadius");
	}

	void
	ParticlesEmitter::setChaos (float chaos) noexcept
	{
		this->storeFinite(&Settings::chaos, chaos, "setChaos");
	}

	// Gives the float setters one path: the member pointer picks the field, and the check comes
	// before the store, so a refused value leaves the old one in place.
	void
	ParticlesEmitter::storeFinite (float Settings::* setting, float value, const char * setterName) noexcept
	{
		if ( !std::isfinite(value) )
		{
			this->traceNonFiniteValue(setterName);

			return;
		}

		const Base::MutexLock lock{m_settingsMutex};

		m_settings.*setting = value;
	}

	// Each getter copies the whole set under the lock and returns one field, so two calls in a row
	// can straddle a change; code in this class that needs matching values takes settings() once.
	uint32_t ParticlesEmitter::particlesPerCycle () const noexcept { return this->settings().particlesPerCycle; }
	uint32_t ParticlesEmitter::minimumLifetime () const noexcept { return this->settings().minimumLifetime; }
	uint32_t ParticlesEmitter::maximumLifetime () const noexcept { return this->settings().maximumLifetime; }
	float ParticlesEmitter::minimumSize () const noexcept { return this->settings().minimumSize; }
	float ParticlesEmitter::maximumSize () const noexcept { return this->settings().maximumSize; }
	float ParticlesEmitter::sizeDeltaPerCycle () const noexcept { return this->settings().sizeDeltaPerCycle; }
	float ParticlesEmitter::spreadingRadius () const noexcept { return this->settings().spreadingRadius; }
	float ParticlesEmitter::chaos () const noexcept { return this->settings().chaos; }
}
