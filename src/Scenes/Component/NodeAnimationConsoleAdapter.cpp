/*
 * Exposes node animations to the console through four commands: getState, play, stop and setSpeed.
 * Each handler checks its own arguments where needed, then passes a lambda to act() with the
 * entity address and component name, and the lambda works on the animation found. The three
 * changing commands answer with a sentence plus the state read after the change, in the same JSON
 * that getState returns. The table of wrap names serves both directions, from typed text to mode
 * and from mode to reported text.
 */
#include "NodeAnimationConsoleAdapter.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "NodeAnimation.hpp"
#include "Scenes/AbstractEntity.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Animations::PlaybackWrap;
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		/** @brief The wrap modes by the names the commands and the state give them. */
		constexpr std::array< std::pair< const char *, PlaybackWrap >, 3 > WrapNames{{
			{"Once", PlaybackWrap::Once},
			{"Loop", PlaybackWrap::Loop},
			{"PingPong", PlaybackWrap::PingPong}
		}};

		/** @brief The wrap mode named exactly so, case included; empty for any other text. */
		[[nodiscard]]
		std::optional< PlaybackWrap >
		wrapNamed (const std::string & text) noexcept
		{
			for ( const auto & [name, wrap] : WrapNames )
			{
				// Compares the characters, not the pointers: "Loop" matches, while "loop" or an
				// empty text falls through to no value.
				if ( text == name )
				{
					return wrap;
				}
			}

			return std::nullopt;
		}

		[[nodiscard]]
		const char *
		nameOf (PlaybackWrap wrap) noexcept
		{
			for ( const auto & [name, value] : WrapNames )
			{
				if ( value == wrap )
				{
					return name;
				}
			}

			// Reached only for a value outside the table; a mode added to the enumeration would be
			// reported as "Once" until it has an entry there.
			return "Once";
		}

		/** @brief The animation's clips, the active one, its playback, wrap mode and speed as JSON text. */
		[[nodiscard]]
		std::string
		stateOf (const NodeAnimation & animation)
		{
			// Created as an array so that an animation without clips reports an empty list rather
			// than null.
			Json::Value clips{Json::arrayValue};

			for ( const auto & clip : animation.clipNames() )
			{
				clips.append(clip);
			}

			Json::Value state{Json::objectValue};
			state["name"] = animation.name();
			state["entity"] = animation.parentEntity().name();
			state["type"] = NodeAnimation::ClassId;
			// Each getter takes the animation's lock on its own, so the fields are not one
			// snapshot: a change from another thread between two calls can show in the later
			// fields only.
			state["playing"] = animation.isPlaying();
			state["activeClip"] = animation.activeClipName();
			state["wrap"] = nameOf(animation.wrap());
			state["speed"] = static_cast< double >(animation.speed());
			state["clips"] = std::move(clips);

			return stateText(state);
		}

		/** @brief The label of the animation in the replies. */
		constexpr auto Label{"Node animation"};

		// Adds nothing but the command bindings to the generic adapter. The handlers capture this,
		// so they must not be called once the adapter is destroyed.
		class NodeAnimationConsoleAdapter final : public ConsoleAdapter< NodeAnimation >
		{
			public:

				explicit NodeAnimationConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;
		};

		void
		NodeAnimationConsoleAdapter::onRegisterToConsole ()
		{
			// These two descriptions are shared by all the commands and come first in each
			// binding, matching the address and name that open every handler's argument list.
			const auto entity = entityParameter("the node animation");
			const auto component = componentParameter(NodeAnimation::ClassId);

			this->bindCommand("getState", "Returns the state of a node animation as JSON: its clips, the active one, whether it plays, its wrap mode and speed.", CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (NodeAnimation & animation) {
						return CommandResult::json(stateOf(animation));
					});
				},
				entity, component);

			this->bindCommand("play", "Plays a clip of a node animation from its start; its first frame is applied at once.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, const std::string & clip, const std::string & wrapText) {
					// Resolved before the animation is looked up, so an unknown mode is refused
					// without touching any component. The default "Loop" declared below passes
					// through here too and must therefore stay a name in the table.
					const auto wrap = wrapNamed(wrapText);

					if ( !wrap.has_value() )
					{
						return CommandResult::error("Unknown wrap mode '" + wrapText + "': Once, Loop or PingPong.");
					}

					// The clip name is captured by reference, which requires act() to run the
					// lambda before it returns. Dereferencing the wrap mode is valid because an
					// empty one has already left the handler.
					return this->act(address, name, [&clip, wrap] (NodeAnimation & animation) {
						if ( !animation.play(clip, *wrap) )
						{
							// A failed play() changes nothing, so a clip that was already playing
							// goes on.
							return CommandResult::error(namedComponent(Label, animation, " has no clip named '" + clip + "' (getState lists them)."));
						}

						return changedState(namedComponent(Label, animation, " plays '" + clip + "'."), stateOf(animation));
					});
				},
				entity, component,
				Parameter{"clip", "The clip name (getState lists them)."},
				Parameter{"wrap", "Once (stops on the last frame), Loop or PingPong.", "Loop"});

			this->bindCommand("stop", "Stops a node animation and puts every node it drives back on its rest frame.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (NodeAnimation & animation) {
						// Also restores the rest frames when nothing is playing, so repeating the
						// command gives the same result.
						animation.stop();

						return changedState(namedComponent(Label, animation, " stopped (rest frame restored)."), stateOf(animation));
					});
				},
				entity, component);

			this->bindCommand("setSpeed", "Sets the playback speed of a node animation.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float speed) {
					/* Negative zero passes: it is not below 0. */
					if ( !std::isfinite(speed) || speed < 0.0F )
					{
						// The console is stricter than NodeAnimation::setSpeed(), which accepts
						// negative values to play backwards. The finiteness test is needed as
						// well, since NaN is not below 0 and would pass the comparison.
						return CommandResult::error("The speed must be a finite number, 0 or more.");
					}

					return this->act(address, name, [speed] (NodeAnimation & animation) {
						// The result can be ignored: a non-finite value is the one case setSpeed()
						// refuses, and it was rejected above.
						animation.setSpeed(speed);

						return changedState(namedComponent(Label, animation, " speed set to " + fixedSixDecimals(speed) + "."), stateOf(animation));
					});
				},
				entity, component,
				Parameter{"speed", "The speed multiplier, 0 or more (1 = normal, 0.5 = half, 0 = frozen on the current frame)."});
		}
	}

	// The adapter class is local to this source, so callers get it from here and hold it through
	// its console interface.
	std::unique_ptr< Console::ControllableTrait >
	makeNodeAnimationConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< NodeAnimationConsoleAdapter >(std::move(access));
	}
}
