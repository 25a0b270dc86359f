#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "Abstract.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/Thread.hpp"
#include "Physics/Particle.hpp"
#include "Scenes/RenderStateSlotCount.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	class Multiple;
}

namespace Ovl::Physics
{
	class EnvironmentPhysicalProperties;
	class ForceFieldInterface;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The component that emits light particles from its entity's frame and draws them through one instanced
	 * renderable: while it emits it brings up to its per-cycle count of particles to life in free slots (lifetimes and
	 * sizes drawn in their ranges, placed within the spreading radius), and every live particle is pushed by the force
	 * fields, the environment and its body properties (all its particles share them; a massless set leaves them
	 * unpushed), grows by the size delta and shakes by the chaos each logic cycle.
	 * @note Threads. The settings, start() and stop() may be called from any thread: one lock guards the settings and
	 * the emission's changes (start(), stop() and the cycle's count-down), so that a start in the last cycle of a timed
	 * emission is never undone by its end; the cycles left and the emitting flag are atomic for the readers. The particles belong to the logics thread: processLogics() and
	 * step() step them and write the live ones' frames, packed from index 0, into the instance's records, set its
	 * active count and publish them; the rendering thread only reads the published records. The random draws come
	 * from a generator the emitter owns, so one seed gives one sequence. Traces go under "ParticlesEmitter".
	 */
	class ParticlesEmitter final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("ParticlesEmitter", Abstract);

			using Frame = Base::Math::CartesianFrame< float >;
			using Generator = Physics::Particle::Generator;

			/** @brief The component's flags. */
			enum Flag : size_t
			{
				/** @brief New particles are created each logic cycle. */
				Emitting = 0
			};

			/** @brief The seed of an emitter made without one. */
			static constexpr Generator::result_type DefaultSeed{Generator::default_seed};

			/**
			 * @brief An emitter of a name on its entity, room for particleLimit particles (at most the instance's
			 * capacity when one is given), drawn through the instance (none: nothing is drawn, the particles still
			 * live). It starts idle, 1 particle per cycle, lifetime 1 cycle, size 1, no growth, no spread, no chaos.
			 */
			ParticlesEmitter (std::string name, AbstractEntity & parentEntity, uint32_t particleLimit, std::shared_ptr< Graphics::RenderableInstance::Multiple > instance = {}, Generator::result_type seed = DefaultSeed) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/** @brief The instance whose active count is the number of live particles; empty when made without one. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderableInstance::Abstract > getRenderableInstance () const noexcept override;

			/** @brief One logic cycle in the scene's environment, pushed by the scene's modifiers of the cycle. Logics thread. */
			void processLogics (Scene & scene) noexcept override;

			/** @brief Copies the live particles' world box into a render-state slot (0 to 2; another aborts). Logics thread. */
			void publishStateForRendering (uint32_t slot) noexcept override;

			/**
			 * @brief The world box of the live particles published last into the slot (0 to 2; another aborts): their
			 * centres grown by half their size on each side; the empty box when none lives. Rendering thread.
			 */
			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > worldBoundingBoxForRendering (uint32_t slot) const noexcept;

			/** @brief The world box of the live particles after the last cycle (see worldBoundingBoxForRendering()). Logics thread. */
			[[nodiscard]]
			const Base::Math::Space3D::AACuboid< float > & worldBoundingBox () const noexcept { return m_worldBoundingBox; }

			/** @brief The particles are born at the entity's new world frame. */
			void move (const Frame & worldCoordinates) noexcept override;

			/**
			 * @brief One logic cycle: the emission count-down, the live particles stepped through the force fields and
			 * the environment, the new ones created, then the instance's records and active count. Logics thread.
			 */
			void step (const Physics::EnvironmentPhysicalProperties & environment, std::span< const Physics::ForceFieldInterface * const > forceFields = {}) noexcept;

			/** @brief Emits for the cycles covering the duration (0: until stopped), replacing a running count-down; cannot fail. Any thread. */
			void start (uint32_t durationMilliseconds = 0) noexcept;

			/** @brief Ends the emission; the live particles are left alone; cannot fail. Any thread. */
			void stop () noexcept;

			[[nodiscard]] bool isEmitting () const noexcept { return this->isFlagEnabled(Emitting); }

			/** @brief The logic cycles left of a timed emission; 0 when not timed. Any thread. */
			[[nodiscard]] uint64_t cyclesLeft () const noexcept { return m_cyclesLeft.load(std::memory_order_acquire); }

			[[nodiscard]] uint32_t particleLimit () const noexcept { return m_particleLimit; }

			/** @brief The particles alive after the last cycle. Logics thread. */
			[[nodiscard]] uint32_t liveParticleCount () const noexcept { return static_cast< uint32_t >(m_liveFrames.size()); }

			/** @brief The frames of the live particles after the last cycle, as written into the instance. Logics thread. */
			[[nodiscard]] std::span< const Frame > liveParticleFrames () const noexcept { return m_liveFrames; }

			/** @brief The particles, dead ones included (a dead slot is free). Logics thread. */
			[[nodiscard]] std::span< const Physics::Particle > particles () const noexcept { return m_particles; }

			/** @brief Stores the smaller of the count and the particle limit; cannot fail. Any thread. */
			void setParticlesPerCycle (uint32_t count) noexcept;

			/** @brief One lifetime in cycles for every new particle; 0 is refused with a trace. Any thread. */
			void setParticleLifetime (uint32_t cycles) noexcept;

			/** @brief A lifetime range in cycles, in either order; a 0 end is refused with a trace. Any thread. */
			void setParticleLifetime (uint32_t cyclesA, uint32_t cyclesB) noexcept;

			/** @brief One size for every new particle; a non-finite one is refused with a trace. Any thread. */
			void setParticleSize (float size) noexcept;

			/** @brief A size range, in either order; a non-finite end is refused with a trace. Any thread. */
			void setParticleSize (float sizeA, float sizeB) noexcept;

			/** @brief The size each particle gains every cycle (a particle whose size goes below 0 dies); non-finite refused. Any thread. */
			void setParticleSizeDeltaPerCycle (float delta) noexcept;

			/** @brief The distance within which new particles are scattered around the entity (absolute value kept); non-finite refused. Any thread. */
			void setSpreadingRadius (float radius) noexcept;

			/** @brief The random shake of every particle each cycle; non-finite refused. Any thread. */
			void setChaos (float chaos) noexcept;

			[[nodiscard]] uint32_t particlesPerCycle () const noexcept;
			[[nodiscard]] uint32_t minimumLifetime () const noexcept;
			[[nodiscard]] uint32_t maximumLifetime () const noexcept;
			[[nodiscard]] float minimumSize () const noexcept;
			[[nodiscard]] float maximumSize () const noexcept;
			[[nodiscard]] float sizeDeltaPerCycle () const noexcept;
			[[nodiscard]] float spreadingRadius () const noexcept;
			[[nodiscard]] float chaos () const noexcept;

		private:

			/** @brief What a cycle reads of the settings, copied under their lock. */
			struct Settings
			{
				uint32_t particlesPerCycle{1};
				uint32_t minimumLifetime{1};
				uint32_t maximumLifetime{1};
				float minimumSize{1.0F};
				float maximumSize{1.0F};
				float sizeDeltaPerCycle{0.0F};
				float spreadingRadius{0.0F};
				float chaos{0.0F};
			};

			[[nodiscard]] Settings settings () const noexcept;

			/** @brief Stores a finite value into one setting; a non-finite one is traced under the setter's name and dropped. */
			void storeFinite (float Settings::* setting, float value, const char * setterName) noexcept;

			/** @brief Takes one cycle off a timed emission; true when the emitter emits this cycle. The settings lock is held. */
			bool countDownEmission () noexcept;

			/** @brief Moves every live particle by one cycle. */
			void stepLiveParticles (const Physics::EnvironmentPhysicalProperties & environment, std::span< const Physics::ForceFieldInterface * const > forceFields, const Settings & settings) noexcept;

			/** @brief Brings up to the per-cycle count of particles to life in free slots. */
			void emitParticles (const Settings & settings) noexcept;

			/** @brief Gathers the live frames and hands them to the instance. */
			void publishLiveParticles () noexcept;

			const uint32_t m_particleLimit;
			const std::shared_ptr< Graphics::RenderableInstance::Multiple > m_instance;
			std::atomic_uint64_t m_cyclesLeft{0};
			mutable Base::Mutex m_settingsMutex;
			Settings m_settings{};
			Base::Mutex m_originMutex;
			Frame m_origin{};
			/* Logics thread only. */
			Generator m_generator;
			std::vector< Physics::Particle > m_particles;
			std::vector< Frame > m_liveFrames;
			Base::Math::Space3D::AACuboid< float > m_worldBoundingBox{Base::Math::Space3D::AACuboid< float >::empty()};
			std::array< Base::Math::Space3D::AACuboid< float >, RenderStateSlotCount > m_renderBoundingBoxes{};
	};
}
