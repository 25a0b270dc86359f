#include "ConsoleAdapter.hpp"

#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>

#include "Base/Severity.hpp"
#include "Console/Output.hpp"
#include "EntityAddressing.hpp"

namespace Ovl::Scenes::Component
{
	Console::CommandResult
	withComponent (const ActiveSceneAccess & access, const std::string & entityAddress, const std::string & componentName, const ComponentAction & action) noexcept
	{
		auto reply = Console::CommandResult::error("No active scene !");

		access([&] (Scene & scene) {
			std::shared_ptr< Abstract > component;
			std::string error;

			if ( !resolveComponent(scene, entityAddress, componentName, component, error) )
			{
				reply = Console::CommandResult::error(std::move(error));

				return;
			}

			reply = action(*component);
		});

		return reply;
	}

	Console::CommandResult
	changedState (std::string message, std::string stateText) noexcept
	{
		Console::Output state{Base::Severity::Info, std::move(stateText)};
		state.kind = Console::OutputKind::Json;

		return Console::CommandResult::success(std::move(message)).add(std::move(state));
	}

	Console::Parameter
	entityParameter (const std::string & noun) noexcept
	{
		return {"entity", "The address of the entity of the active scene that holds " + noun + ": its name when unique, else the shortest unique path suffix (Parent/Child); SceneManager listEntities() gives every entity's address."};
	}

	Console::Parameter
	componentParameter (const std::string & typeWord) noexcept
	{
		return {"component", "The " + typeWord + " component's name on that entity (SceneManager listEntityComponents(entity) lists them)."};
	}

	std::string
	namedComponent (std::string_view label, const Abstract & component, std::string_view rest) noexcept
	{
		std::string text{label};
		text.append(" '").append(component.name()).append("'").append(rest);

		return text;
	}

	std::string
	fixedSixDecimals (double value) noexcept
	{
		std::ostringstream text;
		text.imbue(std::locale::classic());
		text << std::fixed << std::setprecision(6) << value;

		return text.str();
	}
}
