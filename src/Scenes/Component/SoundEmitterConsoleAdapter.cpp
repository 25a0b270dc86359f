/*
 * Binds console commands to a sound emitter's methods and answers with the emitter's state as
 * JSON. Each handler passes the entity address, the component name and a lambda to act(), and the
 * lambda does the work on the emitter it is given. Commands that change something call the emitter
 * first and stateOf() after, so the reply shows the result of the change. Pause, resume and rewind
 * share one handler shape, built by bindTransport() around a member function pointer.
 */
#include "SoundEmitterConsoleAdapter.hpp"

#include <cmath>
#include <string>

#include <json/json.h>

#include "Audio/SoundResource.hpp"
#include "Base/FastJSON.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "SoundEmitter.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		/** @brief The emitter's playback, level, attached sound and voices as JSON text. */
		[[nodiscard]]
		std::string
		stateOf (const SoundEmitter & emitter)
		{
			Json::Value state{Json::objectValue};
			state["name"] = emitter.name();
			state["entity"] = emitter.parentEntity().name();
			state["type"] = SoundEmitter::ClassId;
			state["playing"] = emitter.isPlaying();
			// Differs from "playing" when the main source is paused, or idle but kept: the emitter
			// then holds a source that does not play.
			state["hasSource"] = emitter.source() != nullptr;
			state["gain"] = static_cast< double >(emitter.gain());
			state["velocityDistortion"] = emitter.isVelocityDistortionEnabled();
			// Paused voices count too, so the value runs from 0 to 4.
			state["oneShots"] = Json::UInt{emitter.activeOneShotCount()};

			if ( const auto & sound = emitter.attachedSound(); sound != nullptr )
			{
				state["sound"] = sound->name();
				state["loop"] = emitter.isLooping();
			}
			else
			{
				// The key stays present as null, while "loop" is left out: the switch means
				// nothing without a sound.
				state["sound"] = Json::Value{Json::nullValue};
			}

			return stateText(state);
		}

		/** @brief The label of the emitter in the replies. */
		constexpr auto Label{"Sound emitter"};

		// Adds no data to its base: no emitter is remembered between two commands.
		class SoundEmitterConsoleAdapter final : public ConsoleAdapter< SoundEmitter >
		{
			public:

				explicit SoundEmitterConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;

				/** @brief A command that runs one transport operation on an emitter holding a source, replying with the past participle. */
				void bindTransport (const std::string & name, const std::string & description, void (SoundEmitter::*operation) () const noexcept, const std::string & participle);
		};

		// The handlers capture this, so they may run only while the adapter is alive. The
		// parameter descriptions follow the order of the lambda's arguments: entity, component,
		// then the value if there is one.
		void
		SoundEmitterConsoleAdapter::onRegisterToConsole ()
		{
			const auto entity = entityParameter("the sound emitter");
			const auto component = componentParameter(SoundEmitter::ClassId);

			this->bindCommand("getState",
				"Returns the state of a sound emitter as JSON: whether it plays, its gain, its attached sound (resource name, loop), velocity distortion (Doppler) and how many one-shot voices still play (oneShots).",
				CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (SoundEmitter & emitter) {
						return CommandResult::json(stateOf(emitter));
					});
				},
				entity, component);

			this->bindCommand("setGain", "Sets the gain of a sound emitter (applied at once to a playing sound).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float gain) {
					/* Negative zero passes. */
					if ( !std::isfinite(gain) || gain < 0.0F )
					{
						// NaN compares false with 0, so only the isfinite test stops it. Passed
						// on, a gain of -0.5 would be stored as 0.5 and a non-finite one dropped,
						// and the reply would announce a gain the emitter does not have.
						return CommandResult::error("The gain must be a finite number, 0 or more.");
					}

					return this->act(address, name, [gain] (SoundEmitter & emitter) {
						emitter.setGain(gain);

						return changedState(namedComponent(Label, emitter, " gain set to " + fixedSixDecimals(gain) + "."), stateOf(emitter));
					});
				},
				entity, component,
				Parameter{"gain", "The gain, 0 or more (1 = the sound as recorded)."});

			this->bindCommand("setVelocityDistortion", "Switches the Doppler shift of a sound emitter (the pitch following the entity's velocity) on or off.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, bool enabled) {
					return this->act(address, name, [enabled] (SoundEmitter & emitter) {
						// Only the switch changes here: the sources take the new velocity when
						// they are next placed.
						emitter.enableVelocityDistortion(enabled);

						return changedState(namedComponent(Label, emitter, enabled ? " Doppler on." : " Doppler off."), stateOf(emitter));
					});
				},
				entity, component,
				Parameter{"enabled", "1 (true) shifts the pitch with the velocity, 0 (false) keeps it."});

			this->bindCommand("replay", "Plays the attached sound of a sound emitter from its start (rewinds it if it is playing).", CommandHint::None,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (SoundEmitter & emitter) {
						// A copy of the shared pointer, not the reference that attachedSound()
						// returns, so the name stays readable after replay().
						const auto sound = emitter.attachedSound();

						// replay() also returns false without a sound; testing first gives this
						// case its own message.
						if ( sound == nullptr )
						{
							return CommandResult::error(namedComponent(Label, emitter, " has no attached sound to play."));
						}

						// True also covers a sound still loading, so the reply can carry "playing"
						// as false until the load ends.
						if ( !emitter.replay() )
						{
							return CommandResult::error(namedComponent(Label, emitter, " could not play '" + sound->name() + "': no audio source is free, or the audio layer refused to play it."));
						}

						return changedState(namedComponent(Label, emitter, " replays '" + sound->name() + "'."), stateOf(emitter));
					});
				},
				entity, component);

			this->bindCommand("stop", "Stops a sound emitter (the attached sound stays attached: replay plays it again).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (SoundEmitter & emitter) {
						// Needs no source to succeed, unlike the transport commands; "hasSource"
						// stays true afterwards if the emitter keeps its main source.
						emitter.stop();

						return changedState(namedComponent(Label, emitter, " stopped."), stateOf(emitter));
					});
				},
				entity, component);

			// These three share the signature that bindTransport() takes; stop() is not const and
			// replay() returns a bool, so both are bound on their own above.
			this->bindTransport("pause", "Pauses the sound playing on a sound emitter.", &SoundEmitter::pause, "paused");
			this->bindTransport("resume", "Resumes the paused sound of a sound emitter.", &SoundEmitter::resume, "resumed");
			this->bindTransport("rewind", "Rewinds the sound of a sound emitter to its start.", &SoundEmitter::rewind, "rewound");
		}

		void
		SoundEmitterConsoleAdapter::bindTransport (const std::string & name, const std::string & description, void (SoundEmitter::*operation) () const noexcept, const std::string & participle)
		{
			this->bindCommand(name, description, CommandHint::Idempotent,
				[this, operation, participle] (const std::string & address, const std::string & componentName) {
					// Capturing by reference is enough here because act() returns the lambda's
					// result; the outer lambda outlives this function and holds copies.
					return this->act(address, componentName, [&] (SoundEmitter & emitter) {
						if ( emitter.source() == nullptr )
						{
							return CommandResult::error(namedComponent(Label, emitter, " has no audio source: nothing is playing or paused on it (replay starts its attached sound)."));
						}

						(emitter.*operation)();

						return changedState(namedComponent(Label, emitter, " " + participle + "."), stateOf(emitter));
					});
				},
				entityParameter("the sound emitter"), componentParameter(SoundEmitter::ClassId));
		}
	}

	// The adapter class sits in the unnamed namespace, so other translation units reach it through
	// this factory and the returned interface.
	std::unique_ptr< Console::ControllableTrait >
	makeSoundEmitterConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< SoundEmitterConsoleAdapter >(std::move(access));
	}
}
