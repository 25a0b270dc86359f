#include "VisualConsoleAdapters.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <json/json.h>

#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "MultipleVisuals.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Visual.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using Instance = Graphics::RenderableInstance::Abstract;

		/** @brief The label of every reply, whichever of the two objects answers. */
		constexpr auto Label{"Visual"};

		/**
		 * @brief What both visual states hold: the component's name, its entity's name and the type word; with a
		 * renderable instance, its renderable (name and level-of-detail count) when it has one, its build-time switches,
		 * its draw range, its shadow distance and its shadow level-of-detail bias.
		 */
		[[nodiscard]]
		Json::Value
		visualState (const Abstract & component, const char * typeWord)
		{
			Json::Value state{Json::objectValue};
			state["name"] = component.name();
			state["entity"] = component.parentEntity().name();
			state["type"] = typeWord;

			const auto instance = component.getRenderableInstance();

			if ( instance == nullptr )
			{
				return state;
			}

			if ( const auto * renderable = instance->renderable(); renderable != nullptr )
			{
				state["renderable"] = renderable->name();
				state["levelOfDetailCount"] = Json::UInt{renderable->levelOfDetailCount()};
			}

			state["lighting"] = instance->isFlagEnabled(Instance::EnableLighting);
			state["shadowCasting"] = !instance->isFlagEnabled(Instance::DisableShadowCasting);
			state["shadowReceiving"] = !instance->isFlagEnabled(Instance::DisableShadowReceiving);
			state["rayTracing"] = !instance->isFlagEnabled(Instance::DisableRayTracing);
			state["bakeOnly"] = instance->isFlagEnabled(Instance::BakeOnly);
			state["drawNearDistance"] = static_cast< double >(instance->drawNearDistance());
			state["drawFarDistance"] = static_cast< double >(instance->drawFarDistance());
			state["shadowCastingDistance"] = static_cast< double >(instance->shadowCastingDistance());
			state["shadowLevelOfDetailBias"] = Json::UInt{instance->shadowLevelOfDetailBias()};

			return state;
		}

		/** @brief The visual state, as text. */
		[[nodiscard]]
		std::string
		stateOf (const Visual & visual)
		{
			return stateText(visualState(visual, Visual::ClassId));
		}

		/** @brief The visual state and the instance count (the number of local frames, with or without an instance), as text. */
		[[nodiscard]]
		std::string
		stateOf (const MultipleVisuals & visuals)
		{
			auto state = visualState(visuals, MultipleVisuals::ClassId);
			state["instanceCount"] = Json::UInt64{visuals.instanceCount()};

			return stateText(state);
		}

		/** @brief The reply of a setter that succeeded: "Visual '<name>'" and the rest, then the new state. */
		template< typename component_t >
		[[nodiscard]]
		CommandResult
		changed (const component_t & component, const std::string & rest)
		{
			return changedState(namedComponent(Label, component, rest), stateOf(component));
		}

		/** @brief Finite and not below 0; negative zero passes. */
		[[nodiscard]]
		bool
		finiteNotNegative (float value) noexcept
		{
			return std::isfinite(value) && value >= 0.0F;
		}

		/** @brief The console object of one visual component type: four commands on the component's renderable instance. */
		template< typename component_t >
		class VisualConsoleAdapter final : public ConsoleAdapter< component_t >
		{
			public:

				explicit VisualConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter< component_t >{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;

				/**
				 * @brief act() with the component's renderable instance, held until the action returned: "Visual '<name>'
				 * has no renderable instance." without one.
				 */
				template< typename action_t >
				[[nodiscard]]
				CommandResult
				withInstance (const std::string & address, const std::string & name, const action_t & action) const
				{
					return this->act(address, name, [&action] (component_t & component) {
						const auto instance = component.getRenderableInstance();

						if ( instance == nullptr )
						{
							return CommandResult::error(namedComponent(Label, component, " has no renderable instance."));
						}

						return action(component, *instance);
					});
				}
		};

		template< typename component_t >
		void
		VisualConsoleAdapter< component_t >::onRegisterToConsole ()
		{
			const std::string typeWord{component_t::ClassId};
			const auto entity = entityParameter("the visual");
			const auto component = componentParameter(typeWord);

			this->bindCommand("getState",
				"Returns the state of a " + typeWord + " as JSON: its renderable and level-of-detail count, the build-time switches (lighting, shadow casting and receiving, ray tracing), and the draw and shadow distances (metres).",
				CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (component_t & visual) {
						return CommandResult::json(stateOf(visual));
					});
				},
				entity, component);

			this->bindCommand("setDrawDistance",
				"Restricts where a " + typeWord + " is drawn to a range of distances from the camera (the mesh/imposter switch). The ray-tracing lists honour the far limit too.",
				CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float near, float far) {
					/* A far distance of 0 (or -0) is no far limit. */
					if ( !finiteNotNegative(near) || !finiteNotNegative(far) || !(far == 0.0F || near < far) )
					{
						return CommandResult::error("The range must satisfy 0 <= near < far, or far = 0 for no far limit (metres).");
					}

					return this->withInstance(address, name, [near, far] (component_t & visual, Instance & instance) {
						instance.setDrawDistances(near, far);

						return changed(visual, " draw range set.");
					});
				},
				entity, component,
				Parameter{"near", "The distance under which it is not drawn, in metres, 0 or more."},
				Parameter{"far", "The distance beyond which it is not drawn, in metres; 0 for no far limit, else more than near."});

			this->bindCommand("setShadowDistance",
				"Limits the shadow of a " + typeWord + " to a distance from the viewer: beyond it, it is left out of every shadow map.",
				CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float distance) {
					if ( !finiteNotNegative(distance) )
					{
						return CommandResult::error("The shadow distance must be a finite number of metres, 0 or more.");
					}

					return this->withInstance(address, name, [distance] (component_t & visual, Instance & instance) {
						instance.setShadowCastingDistance(distance);

						return changed(visual, " shadow distance set to " + fixedSixDecimals(distance) + " m.");
					});
				},
				entity, component,
				Parameter{"distance", "The distance, in metres; 0 for no limit."});

			this->bindCommand("setShadowLODBias",
				"Draws the shadow of a " + typeWord + " this many levels of detail coarser than the level the shadow pass selects (fewer caster triangles).",
				CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, int32_t bias) {
					if ( bias < 0 )
					{
						return CommandResult::error("The shadow level-of-detail bias must be 0 or more.");
					}

					return this->withInstance(address, name, [bias] (component_t & visual, Instance & instance) {
						const auto levels = static_cast< uint32_t >(bias);

						/* A renderable still loading has no level yet: the selected one (a bias of 0) is all it can take. */
						if ( const auto * renderable = instance.renderable(); renderable != nullptr )
						{
							const uint32_t count = renderable->levelOfDetailCount();
							const uint32_t highest = count > 0 ? count - 1 : 0;

							if ( levels > highest )
							{
								return CommandResult::error(namedComponent(Label, visual, " has " + std::to_string(count) + " level(s) of detail: the bias can be at most " + std::to_string(highest) + "."));
							}
						}

						instance.setShadowLevelOfDetailBias(levels);

						return changed(visual, " shadow level-of-detail bias set to " + std::to_string(bias) + ".");
					});
				},
				entity, component,
				Parameter{"bias", "The number of extra levels, 0 (the selected level) up to the renderable's level-of-detail count minus 1 (getState)."});
		}
	}

	std::unique_ptr< Console::ControllableTrait >
	makeVisualConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< VisualConsoleAdapter< Visual > >(std::move(access));
	}

	std::unique_ptr< Console::ControllableTrait >
	makeMultipleVisualsConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< VisualConsoleAdapter< MultipleVisuals > >(std::move(access));
	}
}
