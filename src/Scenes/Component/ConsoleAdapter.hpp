#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Abstract.hpp"
#include "Base/Math/Vector.hpp"
#include "Console/CommandResult.hpp"
#include "Console/ControllableTrait.hpp"
#include "Console/Parameter.hpp"

namespace Json
{
	class Value;
}

namespace Ovl::Scenes
{
	class Scene;
}

namespace Ovl::Scenes::Component
{
	class AbstractRibbon;

	/**
	 * @brief How an adapter reaches the active scene: runs a function on it with the scene to itself (the scene
	 * manager's logic mutex, its announced access and its scene lock held), and does not run it when no scene is
	 * active. The scene manager gives its exclusive access in this form. Main thread.
	 */
	using ActiveSceneAccess = std::function< void (const std::function< void (Scene &) > &) >;

	/** @brief A command's work on one resolved component; its reply. */
	using ComponentAction = std::function< Console::CommandResult (Abstract &) >;

	/**
	 * @brief Runs an action on one component of the active scene: the reply is "No active scene !" when none is active,
	 * the addressing error when the entity or the component does not resolve, else the action's reply. The component is
	 * held until the action returned; the action must not ask for the access again. Main thread.
	 */
	[[nodiscard]]
	Console::CommandResult withComponent (const ActiveSceneAccess & access, const std::string & entityAddress, const std::string & componentName, const ComponentAction & action) noexcept;

	/** @brief The reply of a command that changed a component: the message as a success, then the state as a JSON output. */
	[[nodiscard]]
	Console::CommandResult changedState (std::string message, std::string stateText) noexcept;

	/** @brief A vector of a state: the array of its x, y and z, widened to double. Any thread. */
	[[nodiscard]]
	Json::Value toJSON (const Base::Math::Vector< 3, float > & vector) noexcept;

	/** @brief The significant digits of the real numbers of a component's state. */
	inline constexpr uint32_t StateSignificantDigits{5};

	/**
	 * @brief The text of a component's state (or of any value an adapter answers with): one compact line, object members
	 * in ascending byte order of their keys, real numbers with StateSignificantDigits digits. Any thread.
	 */
	[[nodiscard]]
	std::string stateText (const Json::Value & value) noexcept;

	/** @brief The required "entity" parameter of every adapter command; the noun names the component ("the camera"). */
	[[nodiscard]]
	Console::Parameter entityParameter (const std::string & noun) noexcept;

	/** @brief The required "component" parameter of every adapter command, for a type word ("Camera"). */
	[[nodiscard]]
	Console::Parameter componentParameter (const std::string & typeWord) noexcept;

	/** @brief A reply's text about one component: the label, the component's name in quotes, then the rest ("Sound emitter 'Horn' stopped."). */
	[[nodiscard]]
	std::string namedComponent (std::string_view label, const Abstract & component, std::string_view rest) noexcept;

	/**
	 * @brief The refusal of a ribbon's new curve or tolerance whose drawn polyline would pass RibbonCurve::MaximumPoints
	 * points ("Beam 'Arc' keeps its curve: ...", the limit named): the ribbon kept the curve it had.
	 */
	[[nodiscard]]
	Console::CommandResult curveRefused (std::string_view label, const AbstractRibbon & ribbon) noexcept;

	/* The value checks of the adapters' arguments. Any thread. */

	/** @brief Finite and not below 0; negative zero passes. */
	[[nodiscard]]
	bool finiteNotNegative (float value) noexcept;

	/** @brief Finite and above 0. */
	[[nodiscard]]
	bool finitePositive (float value) noexcept;

	/** @brief Within 0 to 1, both ends included; NaN fails. */
	[[nodiscard]]
	bool unitInterval (float value) noexcept;

	/** @brief A number written in fixed notation with six decimals whatever the locale (0.5 gives 0.500000). */
	[[nodiscard]]
	std::string fixedSixDecimals (double value) noexcept;

	/** @brief A number written in fixed notation with that many decimals whatever the locale (0.5 and 3 give 0.500). */
	[[nodiscard]]
	std::string fixedDecimals (double value, int decimals) noexcept;

	/**
	 * @brief The points of a text "x y z; x y z; ...": segments at the semicolons, three finite numbers in each, separated
	 * by blanks or commas (more after the third are ignored); a segment of spaces and tabs only is skipped. Empty when
	 * any other segment is not three finite numbers (no trace: the command answers); an empty list for a blank text.
	 * Any thread.
	 */
	[[nodiscard]]
	std::optional< std::vector< Base::Math::Vector< 3, float > > > parsePointList (const std::string & text) noexcept;

	/**
	 * @brief The base of the console adapters of one component type: a console object named after the type, whose
	 * commands act on one component of the active scene through act(). Main thread, like the console.
	 */
	template< typename component_t >
	class ConsoleAdapter : public Console::ControllableTrait
	{
		public:

			using Action = std::function< Console::CommandResult (component_t &) >;

			/**
			 * @brief Runs the action on the named component once it resolves and is a component_t (or derives from it);
			 * another type is refused naming both types, as the caller wrote the names, and the action does not run.
			 */
			[[nodiscard]]
			Console::CommandResult
			act (const std::string & entityAddress, const std::string & componentName, const Action & action) const noexcept
			{
				return withComponent(m_access, entityAddress, componentName, [&] (Abstract & component) {
					auto * typed = dynamic_cast< component_t * >(&component);

					if ( typed == nullptr )
					{
						return wrongType(entityAddress, componentName, component);
					}

					return action(*typed);
				});
			}

		protected:

			/** @brief An adapter named after the component type, reaching the active scene through the access. */
			explicit ConsoleAdapter (ActiveSceneAccess access) noexcept
				: ControllableTrait{component_t::ClassId}, m_access{std::move(access)}
			{
			}

			/** @brief The type check's refusal of a component that is no component_t, with the names as the caller wrote them. */
			[[nodiscard]]
			static Console::CommandResult
			wrongType (const std::string & entityAddress, const std::string & componentName, const Abstract & component) noexcept
			{
				return Console::CommandResult::error("The component '" + componentName + "' of '" + entityAddress + "' is a " + component.getComponentType() + ", not a " + component_t::ClassId + ".");
			}

			/** @brief The access to the active scene, for a command that resolves more than its component under it. */
			[[nodiscard]]
			const ActiveSceneAccess & sceneAccess () const noexcept { return m_access; }

		private:

			const ActiveSceneAccess m_access;
	};
}
