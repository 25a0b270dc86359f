/*
 * Binds the console commands that read and change the point, spot, directional and line lights of
 * a scene. Each factory at the bottom hands out one adapter, and its onRegisterToConsole() binds
 * getState and the commands shared by the light types before those of its own type. A handler that
 * takes numbers or points checks them first, then passes the address, the component name and an
 * action to act(). The action refuses or changes the light, then reads the state back from it, so
 * a reply shows what the light now holds rather than what was typed.
 */
#include "LightConsoleAdapters.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Console/ArgumentRange.hpp"
#include "DirectionalLight.hpp"
#include "LineLight.hpp"
#include "PointLight.hpp"
#include "SpotLight.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::ArgumentRange;
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		/* The ranges of the arguments, each stated by its parameter's description and checked before the scene is
		 * touched. The ceilings are the commands': a filter past 64 texels, a depth bias past the whole depth range,
		 * a reach past 1000 km or a tube past 100 m describe no light. */
		constexpr auto ColourRange{ArgumentRange::between(0.0F, 1.0F)};
		constexpr auto FilterRadiusRange{ArgumentRange::between(0.0F, 64.0F)};
		constexpr auto ShadowBiasRange{ArgumentRange::between(0.0F, 1.0F)};
		constexpr auto BoostRange{ArgumentRange::atLeast(0.0F)};
		// Without a ceiling here, a power that passes this check can still overflow a float once
		// the spot light converts it to candela, so that command tests its converted result as
		// well.
		constexpr auto LuminousPowerRange{ArgumentRange::atLeast(0.0F, "lm")};
		// Shared by the radius commands of the point, spot and line lights. Zero has to stay
		// allowed, because those commands give it the meaning "unbounded".
		constexpr auto ReachRange{ArgumentRange::between(0.0F, 1000000.0F, "m")};
		constexpr auto IlluminanceRange{ArgumentRange::atLeast(0.0F, "lx")};
		constexpr auto LuminanceRange{ArgumentRange::atLeast(0.0F, "nits")};
		constexpr auto FluxPerMetreRange{ArgumentRange::atLeast(0.0F, "lm")};
		constexpr auto TubeRadiusRange{ArgumentRange::aboveUpTo(0.0F, 100.0F, "m")};

		/** @brief The label of the replies of the common commands. */
		constexpr auto LightLabel{"Light"};

		/**
		 * @brief What every light's state holds: its name, the type word, the enabled flag, the colour as set (no
		 * alpha), its shadow ("mapResolution", "casting", "renderedOnce", "PCFRadius", "bias") and its colour
		 * projection ("texture", "boost"). Light states name no entity.
		 */
		[[nodiscard]]
		Json::Value
		commonState (const AbstractLightEmitter & light, const char * typeWord)
		{
			const auto color = light.color();

			Json::Value shadow{Json::objectValue};
			// The braces forbid a narrowing conversion: should the getter ever return a type wider
			// than Json::UInt, this stops compiling instead of cutting the value.
			shadow["mapResolution"] = Json::UInt{light.shadowMapResolution()};
			// The casting flag alone is not reported, because a light without a map has nothing to
			// cast with: a resolution of 0 with the flag on still gives false.
			shadow["casting"] = light.shadowMapResolution() != 0 && light.isShadowCastingEnabled();
			shadow["renderedOnce"] = light.isShadowMapRenderedOnce();
			shadow["PCFRadius"] = static_cast< double >(light.PCFRadius());
			// Widening to double is exact, so a bias of 0.005F is stored as about 0.00499999989
			// and not as the decimal 0.005. A reader should compare such values with a tolerance.
			shadow["bias"] = static_cast< double >(light.shadowBias());

			Json::Value projection{Json::objectValue};
			projection["texture"] = light.colorProjectionTexture() != nullptr;
			projection["boost"] = static_cast< double >(light.colorProjectionBoost());

			// JsonCpp keeps the members of an object sorted by key, so the order of these
			// assignments does not show in the text. Callers may add members of their own to the
			// returned object.
			Json::Value state{Json::objectValue};
			state["name"] = light.name();
			state["type"] = typeWord;
			state["enabled"] = light.isEnabled();
			state["color"] = toJSON(Base::Math::Vector< 3, float >{color[0], color[1], color[2]});
			state["shadow"] = std::move(shadow);
			state["colorProjection"] = std::move(projection);

			return state;
		}

		/** @brief The common state, the intensity in candela and the reach. */
		[[nodiscard]]
		std::string
		stateOf (const PointLight & light)
		{
			auto state = commonState(light, PointLight::ClassId);
			// intensity() is one getter whose unit depends on the light type: candela here and for
			// the spot light, lux for the directional light, nits for the line light. The key
			// carries the unit, so a new overload needs the key that fits its type.
			state["intensityCandela"] = static_cast< double >(light.intensity());
			state["radius"] = static_cast< double >(light.radius());

			return stateText(state);
		}

		/** @brief The common state, the intensity in candela, the reach and the cone in degrees. */
		[[nodiscard]]
		std::string
		stateOf (const SpotLight & light)
		{
			auto state = commonState(light, SpotLight::ClassId);
			state["intensityCandela"] = static_cast< double >(light.intensity());
			state["radius"] = static_cast< double >(light.radius());
			state["innerAngle"] = static_cast< double >(light.innerAngle());
			state["outerAngle"] = static_cast< double >(light.outerAngle());

			return stateText(state);
		}

		/** @brief The common state, the illuminance, and in "shadow" the cascades of a cascaded map or the coverage of a plain one. */
		[[nodiscard]]
		std::string
		stateOf (const DirectionalLight & light)
		{
			auto state = commonState(light, DirectionalLight::ClassId);
			state["illuminanceLux"] = static_cast< double >(light.intensity());

			// Three cases. A cascaded map reports its count and lambda, a plain map its coverage,
			// and a light without a map neither, so a reader has to expect these keys to be
			// absent.
			if ( light.shadowMapFollowsTheView() )
			{
				// commonState() has already stored the "shadow" object, and operator[] returns a
				// reference to it, so the keys join the existing ones. Assigning a new object here
				// would lose the resolution, bias and the rest.
				state["shadow"]["cascadeCount"] = Json::UInt{light.cascadeCount()};
				state["shadow"]["cascadeLambda"] = static_cast< double >(light.cascadeLambda());
			}
			else if ( light.shadowMapResolution() != 0 )
			{
				state["shadow"]["coverageSize"] = static_cast< double >(light.coverageSize());
			}

			return stateText(state);
		}

		/** @brief The common state, the luminance, the flux per metre, the tube radius, the reach and the points in the entity's space. */
		[[nodiscard]]
		std::string
		stateOf (const LineLight & light)
		{
			// Starting from an array value makes an empty polyline come out as [], where a default
			// Json::Value would come out as null.
			Json::Value points{Json::arrayValue};

			for ( const auto & point : light.polyline() )
			{
				points.append(toJSON(point));
			}

			auto state = commonState(light, LineLight::ClassId);
			state["luminanceNits"] = static_cast< double >(light.intensity());
			state["luminousFluxPerMetreLumens"] = static_cast< double >(light.luminousFluxPerMetre());
			state["tubeRadius"] = static_cast< double >(light.tubeRadius());
			state["radius"] = static_cast< double >(light.radius());
			state["points"] = std::move(points);

			return stateText(state);
		}

		/** @brief The two parameters that open every light command, "entity" and "component". */
		struct LightParameters
		{
			// The defaults give the light types the same two opening parameters. Handlers receive
			// their arguments in the order the parameters are passed to bindCommand(), so these
			// two must stay in front, matching the address and name arguments.
			Parameter entity{entityParameter("the light")};
			Parameter component{componentParameter("light")};
		};

		/** @brief Binds getState: the light's state alone, as JSON. */
		template< typename light_t, typename adapter_t >
		void
		bindGetState (adapter_t & adapter, const char * description, const LightParameters & parameters)
		{
			// The type light_t selects the stateOf() overload. Those overloads must be declared
			// above this template: argument-dependent lookup does not search the unnamed
			// namespace, so one declared further down would not be found for its light type.
			adapter.bindCommand("getState", description, CommandHint::ReadOnly,
				[&adapter] (const std::string & address, const std::string & name) {
					return adapter.act(address, name, [] (light_t & light) {
						return CommandResult::json(stateOf(light));
					});
				},
				parameters.entity, parameters.component);
		}

		/**
		 * @brief Binds an idempotent command of one float: a value outside the range answers the refusal naming the
		 * parameter and the range before the scene is touched; else the action runs on the light with the value and answers.
		 */
		template< typename light_t, typename adapter_t, typename action_t >
		void
		bindValueCommand (adapter_t & adapter, const char * name, const char * description, const LightParameters & parameters, const Parameter & value, const ArgumentRange & range, action_t action)
		{
			// The handler runs long after this function has returned, so the range, the value's
			// name and the action are captured by value. The adapter is captured by reference and
			// must therefore outlive the command bound on it.
			adapter.bindCommand(name, description, CommandHint::Idempotent,
				[&adapter, range, valueName = value.name(), action] (const std::string & address, const std::string & componentName, float given) {
					// The text is filled by a failed check and lives only for this if statement. A
					// filter radius of 65, for example, is past the limit of 64 and is answered
					// here, even when the address names no light at all.
					if ( std::string refusal; !range.check(valueName, given, refusal) )
					{
						return CommandResult::error(refusal);
					}

					// The action is borrowed from the enclosing handler and not copied, which
					// requires act() to run this lambda before it returns.
					return adapter.act(address, componentName, [&action, given] (light_t & light) {
						return action(light, given);
					});
				},
				parameters.entity, parameters.component, value);
		}

		/** @brief The refusal of a shadow command on a light built without a shadow map, or none. */
		[[nodiscard]]
		std::optional< CommandResult >
		withoutShadowMap (const AbstractLightEmitter & light, const char * rest)
		{
			// A resolution of 0 is how a light without a shadow map is recognised, here as in
			// commonState() and in the directional light's state. The three tests have to agree,
			// or a state could show a shadow that the commands refuse.
			if ( light.shadowMapResolution() != 0 )
			{
				return std::nullopt;
			}

			// The text in rest continues a sentence that begins with the light, which is why the
			// callers start it with a space.
			return CommandResult::error(namedComponent(LightLabel, light, rest));
		}

		/**
		 * @brief The six commands of every light, in this order: setEnabled, setColor, setPCFRadius,
		 * setShadowMapRenderedOnce, setShadowBias and setProjectionBoost. A shadow command is refused for a light
		 * built without a shadow map, the boost for a light without a projection texture.
		 */
		template< typename light_t, typename adapter_t >
		void
		bindCommonLightCommands (adapter_t & adapter, const LightParameters & parameters)
		{
			adapter.bindCommand("setEnabled", "Switches the light on or off.", CommandHint::Idempotent,
				[&adapter] (const std::string & address, const std::string & name, bool enabled) {
					return adapter.act(address, name, [enabled] (light_t & light) {
						light.enable(enabled);

						// The state is read after enable(), so the reply carries the new flag. The
						// other commands that change a light keep the same order: change first,
						// then call stateOf().
						return changedState(namedComponent(LightLabel, light, enabled ? " on." : " off."), stateOf(light));
					});
				},
				parameters.entity, parameters.component,
				Parameter{"enabled", "1 (true) emits, 0 (false) stops emitting."});

			adapter.bindCommand("setColor", "Sets the light colour, a CHROMATICITY: the intensity keeps its photometric value whatever the hue (dim through the intensity command).", CommandHint::Idempotent,
				[&adapter] (const std::string & address, const std::string & name, float red, float green, float blue) {
					// The chain stops at the first failing component, so the refusal speaks of
					// that one only: 2, 3, 0.5 is answered for red, and green is not looked at.
					if ( std::string refusal; !ColourRange.check("red", red, refusal) || !ColourRange.check("green", green, refusal) || !ColourRange.check("blue", blue, refusal) )
					{
						return CommandResult::error(refusal);
					}

					return adapter.act(address, name, [red, green, blue] (light_t & light) {
						// Alpha is fixed at 1 because the command has no parameter for it, and
						// commonState() leaves it out of the reply.
						light.setColor(std::clamp(red, 0.0F, 1.0F), std::clamp(green, 0.0F, 1.0F), std::clamp(blue, 0.0F, 1.0F), 1.0F);

						return changedState(namedComponent(LightLabel, light, " colour set."), stateOf(light));
					});
				},
				parameters.entity, parameters.component,
				Parameter{"red", "Red component, " + ColourRange.phrase() + "."},
				Parameter{"green", "Green component, " + ColourRange.phrase() + "."},
				Parameter{"blue", "Blue component, " + ColourRange.phrase() + "."});

			// Only light_t is written out, since it cannot be deduced from the arguments; the
			// adapter and action types are. The range is given twice, as a phrase in the
			// description and as the check, and both must name the same constant or the help would
			// promise other limits than those enforced.
			bindValueCommand< light_t >(adapter, "setPCFRadius", "Sets the soft-edge filter radius of a light's shadow (percentage-closer filtering). Refused for a light built without a shadow map.", parameters,
				Parameter{"radius", "The filter radius, " + FilterRadiusRange.phrase() + ": in shadow-map texels for a directional or spot light; a point light scales it by the distance to the light."},
				FilterRadiusRange,
				[] (light_t & light, float radius) {
					// This test needs the light itself, so it comes after the range check: on a
					// light without a map, a radius of 100 is refused for its range and a radius
					// of 8 for the missing map.
					if ( auto refusal = withoutShadowMap(light, " was built without a shadow map: it has no shadow to filter.") )
					{
						// Dereferencing matters for the lambda's return type: every return has to
						// deduce CommandResult, and returning the optional itself would not
						// compile next to the return below.
						return std::move(*refusal);
					}

					light.setPCFRadius(radius);

					return changedState(namedComponent(LightLabel, light, " shadow filter radius set to " + fixedSixDecimals(radius) + "."), stateOf(light));
				});

			adapter.bindCommand("setShadowMapRenderedOnce", "Renders a light's shadow map once instead of every frame (for a static light among static casters: an animated caster keeps its first shadow), or every frame again. Refused for a light built without a shadow map, and for a cascaded map (it follows the view).", CommandHint::Idempotent,
				[&adapter] (const std::string & address, const std::string & name, bool enabled) {
					return adapter.act(address, name, [enabled] (light_t & light) {
						// The missing map is ruled out first, so that a false from
						// setShadowMapRenderedOnce() below can be explained by the cascades alone.
						if ( auto refusal = withoutShadowMap(light, " was built without a shadow map.") )
						{
							return std::move(*refusal);
						}

						// The light decides whether the mode is possible and reports it through
						// the result. Ignoring that result would announce a change that was not
						// made.
						if ( !light.setShadowMapRenderedOnce(enabled) )
						{
							return CommandResult::error(namedComponent(LightLabel, light, " has a shadow map that follows the view (cascaded): it cannot be rendered once."));
						}

						// Requested for both values of enabled, and only after the mode was
						// accepted. Repeating the command with 1 thus asks for a fresh map, which
						// is useful after a static caster has been moved.
						light.refreshShadowMap();

						return changedState(namedComponent(LightLabel, light, enabled ? " shadow map rendered once." : " shadow map rendered every frame."), stateOf(light));
					});
				},
				parameters.entity, parameters.component,
				Parameter{"enabled", "1 (true) renders the map once (and once more now), 0 (false) every frame."});

			bindValueCommand< light_t >(adapter, "setShadowBias", "Sets the depth bias of a light's shadow: too small shows acne (self-shadowing stripes), too large detaches the shadow from its caster (peter-panning). Refused for a light built without a shadow map.", parameters,
				Parameter{"bias", "The depth bias, " + ShadowBiasRange.phrase() + " (default 0.005)."},
				ShadowBiasRange,
				[] (light_t & light, float bias) {
					if ( auto refusal = withoutShadowMap(light, " was built without a shadow map: it has no shadow to bias.") )
					{
						return std::move(*refusal);
					}

					// Reached only with a bias from 0 to 1 and a light that has a map; both
					// refusals above leave the previous bias in place.
					light.setShadowBias(bias);

					return changedState(namedComponent(LightLabel, light, " shadow bias set to " + fixedSixDecimals(bias) + "."), stateOf(light));
				});

			// By the formula in the description, a boost of 4 triples the light where the texture
			// is 0.5 (1 + 0.5 × 4 = 3) and leaves it unamplified where the texture is 0.
			bindValueCommand< light_t >(adapter, "setProjectionBoost", "Sets how much the bright areas of a light's colour projection texture (a gobo) amplify it: 0 = the texture only filters the light, above 0 = light \u00D7 (1 + texture \u00D7 boost). Refused for a light without a projection texture.", parameters,
				Parameter{"boost", "The boost factor, " + BoostRange.phrase() + "."},
				BoostRange,
				[] (light_t & light, float boost) {
					// The boost only acts through the texture, so the command answers an error
					// here instead of reporting a success that nobody could see.
					if ( light.colorProjectionTexture() == nullptr )
					{
						return CommandResult::error(namedComponent(LightLabel, light, " has no colour projection texture: a boost would change nothing."));
					}

					light.setColorProjectionBoost(boost);

					return changedState(namedComponent(LightLabel, light, " projection boost set to " + fixedSixDecimals(boost) + "."), stateOf(light));
				});
		}

		/** @brief getState, then the common commands of every light, bound on a light adapter. */
		template< typename light_t, typename adapter_t >
		void
		bindStateAndCommonCommands (adapter_t & adapter, const char * stateDescription, const LightParameters & parameters)
		{
			// Both calls need light_t spelled out, because the adapter type alone does not tell
			// them which light their actions take.
			bindGetState< light_t >(adapter, stateDescription, parameters);
			bindCommonLightCommands< light_t >(adapter, parameters);
		}

		/* The point light. */

		constexpr auto PointLabel{"Point light"};

		// Adds only the command bindings for one light type; act() comes from the base class
		// template. Constructing the adapter binds none of these commands: they exist once
		// onRegisterToConsole() has run.
		class PointLightConsoleAdapter final : public ConsoleAdapter< PointLight >
		{
			public:

				explicit PointLightConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;
		};

		void
		PointLightConsoleAdapter::onRegisterToConsole ()
		{
			const LightParameters parameters;

			bindStateAndCommonCommands< PointLight >(*this, "Returns the state of a point light as JSON: enabled, colour, intensity (candela), radius (metres).", parameters);

			bindValueCommand< PointLight >(*this, "setLuminousPower", "Sets the luminous power of a point light, in lumens \u2014 the unit a bulb is sold in (an 800 lm bulb \u2248 a 60 W incandescent).", parameters,
				Parameter{"lumens", "The luminous power, in lumens (" + LuminousPowerRange.phrase() + ")."},
				LuminousPowerRange,
				[] (PointLight & light, float lumens) {
					light.setLuminousPower(lumens);

					// The message repeats the lumens that were given, while the state reports the
					// intensity in candela, so the two figures are not meant to match.
					return changedState(namedComponent(PointLabel, light, " set to " + fixedSixDecimals(lumens) + " lm."), stateOf(light));
				});

			bindValueCommand< PointLight >(*this, "setRadius", "Sets the influence radius of a point light: its contribution falls smoothly to exactly zero there, and the light is culled beyond.", parameters,
				Parameter{"radius", "The radius, in metres, " + ReachRange.phrase() + "; 0 = unbounded (the inverse square alone)."},
				ReachRange,
				[] (PointLight & light, float radius) {
					// A radius of 0 passes the range check and reaches the light as it is, meaning
					// no limit rather than a light without reach.
					light.setRadius(radius);

					return changedState(namedComponent(PointLabel, light, " radius set to " + fixedSixDecimals(radius) + " m."), stateOf(light));
				});
		}

		/* The spot light. */

		constexpr auto SpotLabel{"Spot light"};

		class SpotLightConsoleAdapter final : public ConsoleAdapter< SpotLight >
		{
			public:

				explicit SpotLightConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;
		};

		void
		SpotLightConsoleAdapter::onRegisterToConsole ()
		{
			// Being constexpr, the text can be read inside the lambda below without a capture.
			constexpr auto PowerRefusal{"The luminous power must be a finite number of lumens, 0 or more."};

			const LightParameters parameters;

			bindStateAndCommonCommands< SpotLight >(*this, "Returns the state of a spot light as JSON: enabled, colour, intensity (candela), radius (metres), cone angles (degrees).", parameters);

			bindValueCommand< SpotLight >(*this, "setLuminousPower", "Sets the luminous power of a spot light, in lumens, spread over its outer cone (change the cone first: the power is converted with the current angle).", parameters,
				Parameter{"lumens", "The luminous power, in lumens (" + LuminousPowerRange.phrase() + ")."},
				LuminousPowerRange,
				[] (SpotLight & light, float lumens) {
					// Lumens become candela through the outer angle the light has at this moment.
					// The conversion is not repeated by setConeAngles, so to obtain a given power
					// over a new cone, the cone has to be set first and the power after it.
					const float intensity = SpotLight::intensityFromLuminousPower(lumens, light.outerAngle());

					/* A power past what a float holds over the narrowest cones would leave the light as it was. */
					if ( !std::isfinite(intensity) )
					{
						return CommandResult::error(PowerRefusal);
					}

					// The finite intensity is stored directly, and stateOf() reports it as
					// "intensityCandela"; the lumens appear only in the message.
					light.setIntensity(intensity);

					return changedState(namedComponent(SpotLabel, light, " set to " + fixedSixDecimals(lumens) + " lm."), stateOf(light));
				});

			bindValueCommand< SpotLight >(*this, "setRadius", "Sets the influence radius of a spot light: its contribution falls smoothly to exactly zero there.", parameters,
				Parameter{"radius", "The radius, in metres, " + ReachRange.phrase() + "; 0 = unbounded (the inverse square alone)."},
				ReachRange,
				[] (SpotLight & light, float radius) {
					light.setRadius(radius);

					return changedState(namedComponent(SpotLabel, light, " radius set to " + fixedSixDecimals(radius) + " m."), stateOf(light));
				});

			// Bound directly, since bindValueCommand() handles a single float against a fixed
			// range, while here the limit of one angle depends on the other.
			this->bindCommand("setConeAngles", "Sets the cone of a spot light: full light inside the inner angle, fading to none at the outer angle.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float innerAngle, float outerAngle) {
					/* Both finite, 0 <= inner <= outer <= 90; negative zero counts as zero. */
					if ( !std::isfinite(innerAngle) || !std::isfinite(outerAngle) || !(innerAngle >= 0.0F && innerAngle <= outerAngle && outerAngle <= 90.0F) )
					{
						// The pair is refused as a whole and the scene is not touched: 30 and 20
						// fail because the inner angle exceeds the outer, while 45 and 45 pass, as
						// equal angles are allowed.
						return CommandResult::error("The angles must satisfy 0 <= innerAngle <= outerAngle <= 90 degrees.");
					}

					return this->act(address, name, [innerAngle, outerAngle] (SpotLight & light) {
						// Both angles go in through one call, so the light is never left with a
						// new inner angle beside an old outer one that is smaller.
						light.setConeAngles(innerAngle, outerAngle);

						return changedState(namedComponent(SpotLabel, light, " cone set to " + fixedSixDecimals(innerAngle) + "\u00B0 / " + fixedSixDecimals(outerAngle) + "\u00B0."), stateOf(light));
					});
				},
				parameters.entity, parameters.component,
				Parameter{"innerAngle", "The inner angle, in degrees (0 to 90)."},
				Parameter{"outerAngle", "The outer angle, in degrees (the inner one to 90)."});
		}

		/* The directional light. */

		class DirectionalLightConsoleAdapter final : public ConsoleAdapter< DirectionalLight >
		{
			public:

				explicit DirectionalLightConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;
		};

		// Beyond the shared commands, only the illuminance can be set here. The cascade and
		// coverage values that the state may show are read-only from this adapter, and there is no
		// radius command.
		void
		DirectionalLightConsoleAdapter::onRegisterToConsole ()
		{
			const LightParameters parameters;

			bindStateAndCommonCommands< DirectionalLight >(*this, "Returns the state of a directional light (a sun) as JSON: enabled, colour, illuminance (lux).", parameters);

			bindValueCommand< DirectionalLight >(*this, "setIlluminance", "Sets the illuminance a directional light casts on a surface facing it, in lux (a clear midday sun \u2248 100 000 lx, an overcast sky \u2248 1 000 lx).", parameters,
				Parameter{"lux", "The illuminance, in lux (" + IlluminanceRange.phrase() + ")."},
				IlluminanceRange,
				[] (DirectionalLight & light, float lux) {
					light.setIlluminance(lux);

					return changedState(namedComponent("Directional light", light, " set to " + fixedSixDecimals(lux) + " lx."), stateOf(light));
				});
		}

		/* The line light. */

		constexpr auto LineLabel{"Line light"};

		class LineLightConsoleAdapter final : public ConsoleAdapter< LineLight >
		{
			public:

				explicit LineLightConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;
		};

		void
		LineLightConsoleAdapter::onRegisterToConsole ()
		{
			const LightParameters parameters;

			bindStateAndCommonCommands< LineLight >(*this, "Returns the state of a line light (a tube of light along a polyline) as JSON: enabled, colour, luminance (nits), flux per metre (lumens), tube radius and reach (metres), points (entity space).", parameters);

			this->bindCommand("setPoints", "Sets the polyline a line light emits along, in its entity's space: \"x y z; x y z; ...\" (2 points at least; more than 9 are resampled by arc length).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, const std::string & text) {
					// The text is parsed before act() is called, so malformed input is answered
					// without looking for the light.
					const auto points = parsePointList(text);

					// The empty result must be tested first, since size() may only be read when a
					// list exists. "0 0 0" parses to one point and is refused, as a line needs
					// two; "0 0 0; 1 0 0" is enough.
					if ( !points.has_value() || points->size() < 2 )
					{
						return CommandResult::error("Malformed points: \"x y z; x y z; ...\", finite numbers, 2 points at least.");
					}

					return this->act(address, name, [&points] (LineLight & light) {
						/* The light resamples more than nine points by arc length. */
						light.setPolyline(*points);

						// The points in the reply are read back from the light, so after a list of
						// more than nine they are the resampled ones and differ from the text that
						// was sent.
						return changedState(namedComponent(LineLabel, light, " polyline set."), stateOf(light));
					});
				},
				parameters.entity, parameters.component,
				Parameter{"points", "The points, \"x y z; x y z; ...\" (metres, UP is +Y)."});

			// Luminance and flux per metre are two ways to set the same brightness, so this
			// command and setLuminousFluxPerMetre override each other and the last one sent
			// counts.
			bindValueCommand< LineLight >(*this, "setLuminance", "Sets the luminance of a line light's tube, in nits (cd/m\u00B2) \u2014 a fluorescent tube \u2248 10 000, an electric arc \u2248 10\u2075 to 10\u2077.", parameters,
				Parameter{"nits", "The luminance, " + LuminanceRange.phrase() + "."},
				LuminanceRange,
				[] (LineLight & light, float nits) {
					light.setLuminance(nits);

					return changedState(namedComponent(LineLabel, light, " luminance set to " + fixedSixDecimals(nits) + " nits."), stateOf(light));
				});

			bindValueCommand< LineLight >(*this, "setLuminousFluxPerMetre", "Sets a line light from the luminous flux a metre of its tube emits, in lumens (a 1.2 m, 36 W fluorescent tube \u2248 2 800 lm/m).", parameters,
				Parameter{"lumens", "The flux per metre, " + FluxPerMetreRange.phrase() + "."},
				FluxPerMetreRange,
				[] (LineLight & light, float lumens) {
					light.setLuminousFluxPerMetre(lumens);

					return changedState(namedComponent(LineLabel, light, " set to " + fixedSixDecimals(lumens) + " lm/m."), stateOf(light));
				});

			// The order of commands matters: as the luminance is kept, changing the radius after
			// setLuminousFluxPerMetre changes the flux. Set the radius first to end with the flux
			// that was asked for.
			bindValueCommand< LineLight >(*this, "setTubeRadius", "Sets the radius of a line light's emitting tube, in metres (the luminance stays: the flux per metre follows).", parameters,
				Parameter{"radius", "The radius, " + TubeRadiusRange.phrase() + "."},
				TubeRadiusRange,
				[] (LineLight & light, float radius) {
					light.setTubeRadius(radius);

					return changedState(namedComponent(LineLabel, light, " tube radius set to " + fixedSixDecimals(radius) + " m."), stateOf(light));
				});

			// This is the distance the light carries, not the thickness of the tube. The state
			// shows it as "radius", next to "tubeRadius".
			bindValueCommand< LineLight >(*this, "setRadius", "Sets the reach of a line light: its contribution falls smoothly to zero at that distance from the polyline, and the light is culled beyond.", parameters,
				Parameter{"radius", "The reach, in metres, " + ReachRange.phrase() + "; 0 = unbounded."},
				ReachRange,
				[] (LineLight & light, float radius) {
					light.setRadius(radius);

					return changedState(namedComponent(LineLabel, light, " reach set to " + fixedSixDecimals(radius) + " m."), stateOf(light));
				});
		}
	}

	// The caller becomes the sole owner and sees only the console trait, which lets the adapter
	// class stay private to this unit. The access is taken by value and moved on into the adapter.
	std::unique_ptr< Console::ControllableTrait >
	makePointLightConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< PointLightConsoleAdapter >(std::move(access));
	}

	std::unique_ptr< Console::ControllableTrait >
	makeSpotLightConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< SpotLightConsoleAdapter >(std::move(access));
	}

	std::unique_ptr< Console::ControllableTrait >
	makeDirectionalLightConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< DirectionalLightConsoleAdapter >(std::move(access));
	}

	// Follows the same pattern as the three factories above; a further light type needs its own
	// adapter class, stateOf() overload and factory.
	std::unique_ptr< Console::ControllableTrait >
	makeLineLightConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< LineLightConsoleAdapter >(std::move(access));
	}
}
