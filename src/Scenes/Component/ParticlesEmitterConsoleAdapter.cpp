/*
 * Turns console commands into calls on one particles emitter and answers with its state. The
 * factory at the end builds the adapter, and registration binds each command to a lambda. A
 * command first checks the arguments it can judge alone, then passes a function to act() with the
 * address and the name; that function calls the emitter and builds the reply through stateOf().
 * The adapter keeps no copy of the settings: the emitter holds them and takes its own lock in each
 * setter and getter.
 */
#include "ParticlesEmitterConsoleAdapter.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "ParticlesEmitter.hpp"
#include "Physics/BodyPhysicalProperties.hpp"
#include "Physics/Particle.hpp"
#include "Scenes/AbstractEntity.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		/** @brief The emitter's settings, emission and particle physics as JSON text. */
		[[nodiscard]]
		std::string
		stateOf (const ParticlesEmitter & emitter)
		{
			const auto & properties = emitter.bodyPhysicalProperties();

			Json::Value physics{Json::objectValue};
			physics["mass"] = static_cast< double >(properties.mass());
			physics["surface"] = static_cast< double >(properties.surface());
			physics["dragCoefficient"] = static_cast< double >(properties.dragCoefficient());
			physics["angularDragCoefficient"] = static_cast< double >(properties.angularDragCoefficient());
			physics["bounciness"] = static_cast< double >(properties.bounciness());
			physics["stickiness"] = static_cast< double >(properties.stickiness());

			Json::Value state{Json::objectValue};
			state["name"] = emitter.name();
			state["entity"] = emitter.parentEntity().name();
			state["type"] = ParticlesEmitter::ClassId;
			state["emitting"] = emitter.isEmitting();
			// Braces refuse a narrowing conversion at compile time, so the 64-bit count cannot be
			// cut silently.
			state["emissionCyclesLeft"] = Json::UInt64{emitter.cyclesLeft()};
			// Lets a client turn the cycle counts of this reply into time: 120 cycles are 2
			// seconds.
			state["logicCyclesPerSecond"] = 60;
			state["particleLimit"] = Json::UInt{emitter.particleLimit()};
			state["particlesPerCycle"] = Json::UInt{emitter.particlesPerCycle()};
			state["minimumLifetimeCycles"] = Json::UInt{emitter.minimumLifetime()};
			state["maximumLifetimeCycles"] = Json::UInt{emitter.maximumLifetime()};
			state["minimumSize"] = static_cast< double >(emitter.minimumSize());
			state["maximumSize"] = static_cast< double >(emitter.maximumSize());
			state["sizeDeltaPerCycle"] = static_cast< double >(emitter.sizeDeltaPerCycle());
			state["spreadingRadius"] = static_cast< double >(emitter.spreadingRadius());
			state["chaos"] = static_cast< double >(emitter.chaos());
			state["particlePhysics"] = std::move(physics);

			return stateText(state);
		}

		/** @brief The label of the emitter in the replies. */
		constexpr auto Label{"Particles emitter"};

		// Each command receives its emitter from act() for one call and keeps none. The bound
		// lambdas capture this, so the adapter has to outlive its commands.
		class ParticlesEmitterConsoleAdapter final : public ConsoleAdapter< ParticlesEmitter >
		{
			public:

				explicit ParticlesEmitterConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;

				/** @brief getState, start and stop. */
				void bindEmissionCommands (const Parameter & entity, const Parameter & component);

				/** @brief The setters of the particles made next and of the live ones. */
				void bindParticleCommands (const Parameter & entity, const Parameter & component);

				/** @brief A setter of one float, 0 or more, refused with its text below 0; its reply prints the given value between the two texts. */
				void bindNonNegativeSetter (const char * name, const char * description, const Parameter & entity, const Parameter & component, const Parameter & value, const char * refusal, void (ParticlesEmitter::*setter) (float) noexcept, const char * replyMiddle, const char * replyEnd);
		};

		// Builds the two leading parameters once, so that the commands share the same wording and
		// the same order.
		void
		ParticlesEmitterConsoleAdapter::onRegisterToConsole ()
		{
			const auto entity = entityParameter("the particles emitter");
			const auto component = componentParameter(ParticlesEmitter::ClassId);

			this->bindEmissionCommands(entity, component);
			this->bindParticleCommands(entity, component);
		}

		void
		ParticlesEmitterConsoleAdapter::bindEmissionCommands (const Parameter & entity, const Parameter & component)
		{
			this->bindCommand("getState",
				"Returns the state of a particles emitter as JSON: emitting, logic cycles left of a timed emission (0: not timed), particle limit, particles per logic cycle, lifetime (logic cycles), size range, size delta per cycle, spreading radius, chaos and the physical properties of one particle.",
				CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (ParticlesEmitter & emitter) {
						return CommandResult::json(stateOf(emitter));
					});
				},
				entity, component);

			// The duration arrives signed and optional: none and 0 both lead to start(0), which
			// emits until stopped.
			this->bindCommand("start", "Starts the emission of a particles emitter, for a duration or until stopped.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, const std::optional< int32_t > & durationMS) {
					// Tested before the cast to unsigned, where -1 would become 4294967295
					// milliseconds.
					if ( durationMS.has_value() && *durationMS < 0 )
					{
						return CommandResult::error("The emission duration must be 0 or more milliseconds.");
					}

					const auto duration = static_cast< uint32_t >(durationMS.value_or(0));

					return this->act(address, name, [duration] (ParticlesEmitter & emitter) {
						emitter.start(duration);

						// Uses the conversion that start() uses, so the reply names the count-down
						// it has just loaded. A duration of 0 gives a plain "emitting." with no
						// count.
						const auto ending = duration > 0 ? " for " + std::to_string(Physics::Particle::cyclesOf(duration)) + " logic cycle(s)." : std::string{"."};

						// The state is read after the change, so the reply shows the emission as
						// just started.
						return changedState(namedComponent(Label, emitter, " emitting" + ending), stateOf(emitter));
					});
				},
				entity, component,
				Parameter{"durationMS", "Stops the emission after this many milliseconds (counted in logic cycles, 60 per second, rounded up); none or 0 = until stopped."});

			this->bindCommand("stop", "Stops the emission of a particles emitter; the particles already emitted live out their lifetime.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (ParticlesEmitter & emitter) {
						// Also sets the cycles left to 0, so the reply no longer shows a
						// count-down for a timed emission.
						emitter.stop();

						return changedState(namedComponent(Label, emitter, " stopped."), stateOf(emitter));
					});
				},
				entity, component);
		}

		void
		ParticlesEmitterConsoleAdapter::bindParticleCommands (const Parameter & entity, const Parameter & component)
		{
			this->bindCommand("setSpawnRate", "Sets how many particles a particles emitter creates per logic cycle (60 per second), while below its particle limit.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, int32_t particlesPerCycle) {
					// Without this test a negative count would turn into a huge unsigned one in
					// the cast below.
					if ( particlesPerCycle < 0 )
					{
						return CommandResult::error("The particle count per cycle must be 0 or more.");
					}

					const auto count = static_cast< uint32_t >(particlesPerCycle);

					return this->act(address, name, [count] (ParticlesEmitter & emitter) {
						// The limit belongs to the emitter, so this check has to wait until act()
						// provides it. setParticlesPerCycle() would quietly lower the count; here
						// 300 for a limit of 200 is an error and the rate stays as it was.
						if ( count > emitter.particleLimit() )
						{
							return CommandResult::error(namedComponent(Label, emitter, " holds at most " + std::to_string(emitter.particleLimit()) + " particles: the limit is set at creation."));
						}

						emitter.setParticlesPerCycle(count);

						return changedState(namedComponent(Label, emitter, " emits " + std::to_string(count) + " particles per cycle."), stateOf(emitter));
					});
				},
				entity, component,
				Parameter{"particlesPerCycle", "Particles per logic cycle, 0 up to the emitter's particle limit (getState)."});

			// Only births read the lifetime range, so a particle already alive keeps the lifetime
			// it was given.
			this->bindCommand("setLifetime", "Sets the lifetime of the NEW particles of an emitter, in logic cycles (60 per second): fixed, or drawn in a range.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, int32_t minimum, const std::optional< int32_t > & maximum) {
					// The maximum is read only when one is given. A minimum of 10 passes alone or
					// with a maximum of 10, and is refused with 5. Once this test is passed, both
					// values are positive and the casts below keep them unchanged.
					if ( minimum < 1 || (maximum.has_value() && *maximum < minimum) )
					{
						return CommandResult::error("The lifetime must satisfy 1 <= minimum <= maximum (logic cycles).");
					}

					const auto shortest = static_cast< uint32_t >(minimum);
					const auto longest = static_cast< uint32_t >(maximum.value_or(minimum));

					return this->act(address, name, [shortest, longest] (ParticlesEmitter & emitter) {
						// Equal ends and a missing maximum both go to the single-value setter,
						// which stores the value as both ends.
						if ( longest > shortest )
						{
							emitter.setParticleLifetime(shortest, longest);
						}
						else
						{
							emitter.setParticleLifetime(shortest);
						}

						return changedState(namedComponent(Label, emitter, " lifetime set."), stateOf(emitter));
					});
				},
				entity, component,
				Parameter{"minimum", "The (minimum) lifetime, in logic cycles, 1 or more."},
				Parameter{"maximum", "The maximum lifetime, in logic cycles, the minimum or more; omit it for a fixed lifetime."});

			// The minimum is tested as "not above 0" rather than "0 or below", so a NaN minimum is
			// refused too: its comparisons are false.
			this->bindCommand("setSize", "Sets the size of the NEW particles of an emitter: fixed, or drawn in a range.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float minimum, const std::optional< float > & maximum) {
					/* Negative zero is not above 0. */
					if ( !(minimum > 0.0F) || (maximum.has_value() && *maximum < minimum) )
					{
						return CommandResult::error("The size must satisfy 0 < minimum <= maximum.");
					}

					return this->act(address, name, [minimum, maximum] (ParticlesEmitter & emitter) {
						// The setter takes two ends as a range and stores a single one as both;
						// either way only later births read them.
						if ( maximum.has_value() )
						{
							emitter.setParticleSize(minimum, *maximum);
						}
						else
						{
							emitter.setParticleSize(minimum);
						}

						return changedState(namedComponent(Label, emitter, " size set."), stateOf(emitter));
					});
				},
				entity, component,
				Parameter{"minimum", "The (minimum) size, more than 0."},
				Parameter{"maximum", "The maximum size, the minimum or more; omit it for a fixed size."});

			this->bindCommand("setSizeDelta", "Sets how much a particle of an emitter grows (or shrinks, negative) every logic cycle of its life.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float delta) {
					// Both signs are valid, so the sign is not tested. With size 1 and a delta of
					// -0.25 a particle reaches 0 after four cycles and goes below it in the fifth,
					// if its lifetime allows. Live particles take the new delta from the next
					// cycle that copies the settings.
					return this->act(address, name, [delta] (ParticlesEmitter & emitter) {
						emitter.setParticleSizeDeltaPerCycle(delta);

						return changedState(namedComponent(Label, emitter, " size delta set to " + fixedSixDecimals(delta) + " per cycle."), stateOf(emitter));
					});
				},
				entity, component,
				Parameter{"delta", "The size change per logic cycle, positive or negative."});

			// The last two texts frame the value in the reply, so the unit belongs in the closing
			// one.
			this->bindNonNegativeSetter("setSpreadingRadius", "Sets the radius, around the emitter, inside which new particles appear.", entity, component,
				Parameter{"radius", "The spreading radius, in metres, 0 or more (0 = every particle starts at the emitter)."},
				"The spreading radius must be a finite number of metres, 0 or more.", &ParticlesEmitter::setSpreadingRadius, " spreading radius set to ", " m.");

			// Chaos is read when live particles are stepped, so unlike the radius it also affects
			// those already emitted.
			this->bindNonNegativeSetter("setChaos", "Sets the chaos of a particles emitter: the magnitude of the random disturbance applied to its particles.", entity, component,
				Parameter{"magnitude", "The chaos magnitude, 0 or more (0 = none)."},
				"The chaos magnitude must be a finite number, 0 or more.", &ParticlesEmitter::setChaos, " chaos set to ", ".");
		}

		// The lambda captures the texts as bare pointers, so they must outlive the command; the
		// string literals passed above do. The member pointer picks the setter, whose signature
		// has to match, noexcept included.
		void
		ParticlesEmitterConsoleAdapter::bindNonNegativeSetter (const char * name, const char * description, const Parameter & entity, const Parameter & component, const Parameter & value, const char * refusal, void (ParticlesEmitter::*setter) (float) noexcept, const char * replyMiddle, const char * replyEnd)
		{
			this->bindCommand(name, description, CommandHint::Idempotent,
				[this, refusal, setter, replyMiddle, replyEnd] (const std::string & address, const std::string & componentName, float given) {
					/* Negative zero passes. */
					if ( given < 0.0F )
					{
						return CommandResult::error(refusal);
					}

					// The captured references reach locals of this call, so act() must run the
					// function before it returns.
					return this->act(address, componentName, [&] (ParticlesEmitter & emitter) {
						(emitter.*setter)(given);

						return changedState(namedComponent(Label, emitter, replyMiddle + fixedSixDecimals(given) + replyEnd), stateOf(emitter));
					});
				},
				entity, component, value);
		}
	}

	// The adapter type is local to this file, so callers hold it through the console interface, as
	// its sole owner.
	std::unique_ptr< Console::ControllableTrait >
	makeParticlesEmitterConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< ParticlesEmitterConsoleAdapter >(std::move(access));
	}
}
