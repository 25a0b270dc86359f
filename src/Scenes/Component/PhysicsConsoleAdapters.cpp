/*
 * Exposes the two push modifiers and the weight to the console, with an adapter class and a
 * factory for each. The push adapters share their basic commands through a template, to which the
 * directional one adds a command for its direction; the weight binds its own set. Handlers check
 * the arguments first and then give act() a lambda to run on the addressed component. Setter
 * replies read the state back in that lambda, after the change, so the JSON shows what the
 * component holds.
 */
#include "PhysicsConsoleAdapters.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <json/json.h>

#include "DirectionalPushModifier.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "SphericalPushModifier.hpp"
#include "Weight.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using Vector3 = Base::Math::Vector< 3, float >;
		using OptionalFloat = std::optional< float >;

		/** @brief The label of the modifiers in the replies. */
		constexpr auto ModifierLabel{"Modifier"};

		/** @brief The label of the weight in the replies. */
		constexpr auto WeightLabel{"Weight"};

		/** @brief Finite and above 0 (a positive subnormal passes). */
		[[nodiscard]]
		bool
		finitePositive (float value) noexcept
		{
			// Both tests are needed: infinity is above 0, and a negative number is finite. NaN
			// fails either one.
			return std::isfinite(value) && value > 0.0F;
		}

		/** @brief What both modifiers' states hold: the names, the class, the switch, the magnitude as stored and whether an area limits it. */
		[[nodiscard]]
		Json::Value
		modifierState (const AbstractModifier & modifier, const char * className)
		{
			// Returned as a JSON value and not as text, so that a caller can add its own keys
			// before stateText() closes it.
			Json::Value state{Json::objectValue};
			state["name"] = modifier.name();
			state["entity"] = modifier.parentEntity().name();
			state["type"] = className;
			state["enabled"] = modifier.isEnabled();
			state["magnitude"] = static_cast< double >(modifier.magnitude());
			// Only the presence of an area is reported, not its shape or size.
			state["influenceArea"] = modifier.influenceArea() != nullptr;

			return state;
		}

		/** @brief The common state, the world direction and whether it follows the entity. */
		[[nodiscard]]
		std::string
		stateOf (const DirectionalPushModifier & modifier)
		{
			// The two extra keys are added to a local copy of the common state. The direction is
			// shown whether it was set by hand or comes from the entity; followsEntity tells
			// which.
			auto state = modifierState(modifier, DirectionalPushModifier::ClassId);
			state["direction"] = toJSON(modifier.direction());
			state["followsEntity"] = modifier.followsEntity();

			return stateText(state);
		}

		/** @brief The common state alone. */
		[[nodiscard]]
		std::string
		stateOf (const SphericalPushModifier & modifier)
		{
			return stateText(modifierState(modifier, SphericalPushModifier::ClassId));
		}

		/** @brief The reply of a modifier setter that succeeded: "Modifier '<name>'" and the rest, then the new state. */
		template< typename modifier_t >
		[[nodiscard]]
		CommandResult
		changed (const modifier_t & modifier, const std::string & rest)
		{
			// The overload of stateOf() is chosen by the modifier's type, so a directional push
			// gets its direction in the reply without a test here.
			return changedState(namedComponent(ModifierLabel, modifier, rest), stateOf(modifier));
		}

		/**
		 * @brief Binds the three commands of both modifiers, in this order: getState, setEnabled and setMagnitude, their
		 * help texts naming the modifier by the phrase.
		 */
		template< typename modifier_t, typename adapter_t >
		void
		bindCommonModifierCommands (adapter_t & adapter, const Parameter & entity, const Parameter & component, const std::string & phrase)
		{
			// The modifier type cannot be deduced from the arguments, so callers name it and leave
			// the adapter's to the compiler. The handlers capture the adapter by reference: it has
			// to outlive the commands bound here. As this is a free function, bindCommand() and
			// act() must be reachable from outside the adapter.
			adapter.bindCommand("getState", "Returns the state of a " + phrase + " as JSON: enabled, magnitude, whether an influence area limits it.", CommandHint::ReadOnly,
				[&adapter] (const std::string & address, const std::string & name) {
					return adapter.act(address, name, [] (modifier_t & modifier) {
						return CommandResult::json(stateOf(modifier));
					});
				},
				entity, component);

			adapter.bindCommand("setEnabled", "Switches a " + phrase + " on or off.", CommandHint::Idempotent,
				[&adapter] (const std::string & address, const std::string & name, bool enabled) {
					return adapter.act(address, name, [enabled] (modifier_t & modifier) {
						// Only the switch changes; the magnitude is kept, and a push switched on
						// again has the strength it had.
						modifier.enable(enabled);

						return changed(modifier, enabled ? " on." : " off.");
					});
				},
				entity, component,
				Parameter{"enabled", "1 (true) pushes, 0 (false) stops pushing."});

			adapter.bindCommand("setMagnitude", "Sets the strength of a " + phrase + ".", CommandHint::Idempotent,
				[&adapter] (const std::string & address, const std::string & name, float magnitude) {
					// Zero and negative values are accepted. NaN and infinity are stopped here,
					// before they can get into the forces.
					if ( !std::isfinite(magnitude) )
					{
						return CommandResult::error("The magnitude must be a finite number.");
					}

					return adapter.act(address, name, [magnitude] (modifier_t & modifier) {
						/* A spherical push keeps the absolute value; the reply shows the value asked for. */
						modifier.setMagnitude(magnitude);

						// The sentence and the state can differ: -3 on a spherical push is -3 in
						// the sentence and 3 as the magnitude in the JSON.
						return changed(modifier, " magnitude set to " + fixedSixDecimals(magnitude) + ".");
					});
				},
				entity, component,
				Parameter{"magnitude", "The push magnitude, a finite number (negative pulls)."});
		}

		/**
		 * @brief The unit vector along finite components, or none for a vector shorter than 1e-6. In double, where no
		 * square of a float overflows or underflows to zero, so that every accepted vector gives a unit direction.
		 */
		[[nodiscard]]
		std::optional< Vector3 >
		unitDirection (float x, float y, float z) noexcept
		{
			const auto dx = static_cast< double >(x);
			const auto dy = static_cast< double >(y);
			const auto dz = static_cast< double >(z);
			// For 3 0 4 this is 25, the length is 5 and the result is 0.6 0 0.8. With components
			// near 1e30 the sum is near 1e60, far beyond a float but well within a double.
			const double squared = dx * dx + dy * dy + dz * dz;

			// Compared as a square, so 1e-12 is a length of 1e-6. Leaving here also keeps the
			// division below away from a length of zero.
			if ( squared < 1.0e-12 )
			{
				return std::nullopt;
			}

			const double length = std::sqrt(squared);

			// Divided in double and narrowed last, so that each component is rounded to float only
			// once.
			return Vector3{static_cast< float >(dx / length), static_cast< float >(dy / length), static_cast< float >(dz / length)};
		}

		/* The directional push. */

		class DirectionalPushModifierConsoleAdapter final : public ConsoleAdapter< DirectionalPushModifier >
		{
			public:

				explicit DirectionalPushModifierConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;
		};

		void
		DirectionalPushModifierConsoleAdapter::onRegisterToConsole ()
		{
			const auto entity = entityParameter("the modifier");
			const auto component = componentParameter(DirectionalPushModifier::ClassId);

			// Adds getState, setEnabled and setMagnitude ahead of the direction command, which is
			// the only one particular to this modifier.
			bindCommonModifierCommands< DirectionalPushModifier >(*this, entity, component, "directional push (a wind-like force along one direction)");

			this->bindCommand("setDirection", "Sets the direction a directional push blows toward, in world space; omit the three components to make it follow the entity again (its backward vector).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, const OptionalFloat & x, const OptionalFloat & y, const OptionalFloat & z) {
					// The count sorts the input into three cases: none given returns to the
					// entity's direction, three set a custom one, and one or two are an error.
					const int given = static_cast< int >(x.has_value()) + static_cast< int >(y.has_value()) + static_cast< int >(z.has_value());

					if ( given == 0 )
					{
						// Returns before the optionals are read, as they are all empty in this
						// case.
						return this->act(address, name, [] (DirectionalPushModifier & modifier) {
							modifier.disableCustomDirection();

							return changed(modifier, " follows its entity again.");
						});
					}

					// The count is tested first, and the short circuit keeps the empty optionals
					// from being dereferenced: with x and y alone, the test stops at 2 and *z is
					// never read.
					if ( given != 3 || !std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*z) )
					{
						return CommandResult::error("Give the three finite components x, y and z together, or none.");
					}

					// Worked out before act(), so a null vector is refused without touching the
					// modifier.
					const auto direction = unitDirection(*x, *y, *z);

					if ( !direction.has_value() )
					{
						return CommandResult::error("The direction must not be the null vector.");
					}

					// The direction is captured by reference and was found to hold a value just
					// above; the lambda runs before this handler returns.
					return this->act(address, name, [&direction] (DirectionalPushModifier & modifier) {
						/* The switch stays as it is. */
						modifier.setCustomDirection(*direction);

						return changed(modifier, " direction set.");
					});
				},
				entity, component,
				Parameter{"x", "X component of the direction (normalised here)."},
				Parameter{"y", "Y component of the direction (UP is +Y)."},
				Parameter{"z", "Z component of the direction."});
		}

		/* The spherical push. */

		class SphericalPushModifierConsoleAdapter final : public ConsoleAdapter< SphericalPushModifier >
		{
			public:

				explicit SphericalPushModifierConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;
		};

		void
		SphericalPushModifierConsoleAdapter::onRegisterToConsole ()
		{
			// The shared commands are enough here: this push goes outward from the entity, so
			// there is no direction to set.
			bindCommonModifierCommands< SphericalPushModifier >(*this, entityParameter("the modifier"), componentParameter(SphericalPushModifier::ClassId), "spherical push (a blast-like force away from the entity)");
		}

		/* The weight. */

		/** @brief A vector as a JSON array, or null for none. */
		[[nodiscard]]
		Json::Value
		toJSONOrNull (const std::optional< Vector3 > & vector)
		{
			// A missing vector keeps its key with a null value, so the JSON has the same keys in
			// either case.
			return vector.has_value() ? toJSON(*vector) : Json::Value{Json::nullValue};
		}

		/**
		 * @brief The weight's physical properties and its bounds: the explicit centre of mass or null, the sphere's radius
		 * when above 0, the box's corners when the box is valid, else null.
		 */
		[[nodiscard]]
		std::string
		stateOf (const Weight & weight)
		{
			const auto & body = weight.bodyPhysicalProperties();
			const auto sphere = weight.localBoundingSphere();
			const auto box = weight.localBoundingBox();
			// One test decides for both corners, so boxMinimum and boxMaximum are either both
			// arrays or both null.
			const bool boxValid = box.isValid();

			Json::Value state{Json::objectValue};
			state["name"] = weight.name();
			state["entity"] = weight.parentEntity().name();
			state["type"] = Weight::ClassId;
			state["mass"] = static_cast< double >(body.mass());
			state["surface"] = static_cast< double >(body.surface());
			state["dragCoefficient"] = static_cast< double >(body.dragCoefficient());
			state["angularDragCoefficient"] = static_cast< double >(body.angularDragCoefficient());
			state["bounciness"] = static_cast< double >(body.bounciness());
			state["stickiness"] = static_cast< double >(body.stickiness());
			state["centerOfMass"] = toJSONOrNull(body.centerOfMass());
			// A radius of 0 means there is no sphere to report and becomes null. setRadius refuses
			// 0, so null cannot be mistaken for a radius set by command.
			state["sphereRadius"] = sphere.radius > 0.0F ? Json::Value{static_cast< double >(sphere.radius)} : Json::Value{Json::nullValue};
			state["boxMinimum"] = boxValid ? toJSON(box.minimum) : Json::Value{Json::nullValue};
			state["boxMaximum"] = boxValid ? toJSON(box.maximum) : Json::Value{Json::nullValue};

			return stateText(state);
		}

		// Derives from the same base as the push adapters but shares none of their bindings: a
		// weight has no switch and no magnitude in its state.
		class WeightConsoleAdapter final : public ConsoleAdapter< Weight >
		{
			public:

				explicit WeightConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;
		};

		void
		WeightConsoleAdapter::onRegisterToConsole ()
		{
			const auto entity = entityParameter("the weight");
			const auto component = componentParameter(Weight::ClassId);

			// The only command here that changes nothing. It answers with the bare JSON, while the
			// setters below put a sentence before the state.
			this->bindCommand("getState", "Returns the state of a weight as JSON: the physical properties it gives its entity (mass in kg, surface in m\u00B2, drag, bounciness, stickiness, the explicit centre of mass or null) and its collision bounds (metres).", CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (Weight & weight) {
						return CommandResult::json(stateOf(weight));
					});
				},
				entity, component);

			this->bindCommand("setRadius", "Sets the radius of the bounding sphere a weight gives its entity for collisions.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float radius) {
					// Refused before act(), so the weight keeps its former sphere.
					if ( !finitePositive(radius) )
					{
						return CommandResult::error("The radius must be a finite number of metres, more than 0.");
					}

					return this->act(address, name, [radius] (Weight & weight) {
						/* The entity refits its shape before the access ends. */
						weight.setRadius(radius);

						// changedState() is called directly because changed() above would label
						// the weight as a modifier.
						return changedState(namedComponent(WeightLabel, weight, " radius set to " + fixedSixDecimals(radius) + " m."), stateOf(weight));
					});
				},
				entity, component,
				Parameter{"radius", "The radius, in metres, more than 0."});

			this->bindCommand("setBoxSize", "Sets the bounding box a weight gives its entity for collisions, centred on the entity: a cube, or three sizes.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float x, const OptionalFloat & y, const OptionalFloat & z) {
					// From here on, y and z are both given or both absent, so testing y alone is
					// enough below before reading either.
					if ( y.has_value() != z.has_value() )
					{
						return CommandResult::error("Give y and z together, or neither for a cube.");
					}

					// The size x is always required. For example, 2 is a cube of side 2, 2 1 3 is
					// a box, 2 1 was refused above, and 2 0 3 is refused here because of its zero.
					if ( !finitePositive(x) || (y.has_value() && (!finitePositive(*y) || !finitePositive(*z))) )
					{
						return CommandResult::error("Every size must be a finite number of metres, more than 0.");
					}

					// The optionals are captured by reference, which holds only because the lambda
					// runs while the handler's arguments are still alive.
					return this->act(address, name, [x, &y, &z] (Weight & weight) {
						if ( y.has_value() )
						{
							weight.setBoxSize(x, *y, *z);
						}
						else
						{
							// With x alone, the single-size overload makes the cube.
							weight.setBoxSize(x);
						}

						return changedState(namedComponent(WeightLabel, weight, " box set."), stateOf(weight));
					});
				},
				entity, component,
				Parameter{"x", "The size along X (or of every side, alone), in metres, more than 0."},
				Parameter{"y", "The size along Y, in metres; give it with z, or neither for a cube."},
				Parameter{"z", "The size along Z, in metres; give it with y, or neither for a cube."});
		}
	}

	// Like the two factories below, moves the scene access into a new adapter and gives its
	// ownership to the caller. The classes stay private to this file, so a new adapter needs its
	// own factory here.
	std::unique_ptr< Console::ControllableTrait >
	makeDirectionalPushModifierConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< DirectionalPushModifierConsoleAdapter >(std::move(access));
	}

	std::unique_ptr< Console::ControllableTrait >
	makeSphericalPushModifierConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< SphericalPushModifierConsoleAdapter >(std::move(access));
	}

	std::unique_ptr< Console::ControllableTrait >
	makeWeightConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< WeightConsoleAdapter >(std::move(access));
	}
}
