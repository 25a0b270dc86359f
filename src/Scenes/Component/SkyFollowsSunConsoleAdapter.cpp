/*
 * Offers a single read-only console command that reports a sky follower's state. The factory only
 * builds the adapter; the command is bound in onRegisterToConsole(), and its callback passes the
 * address and name to act(), which hands the follower to the function that fills the JSON reply.
 */
#include "SkyFollowsSunConsoleAdapter.hpp"

#include <string>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "SkyFollowsSun.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;

		class SkyFollowsSunConsoleAdapter final : public ConsoleAdapter< SkyFollowsSun >
		{
			public:

				explicit SkyFollowsSunConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;
		};

		void
		SkyFollowsSunConsoleAdapter::onRegisterToConsole ()
		{
			const auto entity = entityParameter("the sky follower");
			const auto component = componentParameter(SkyFollowsSun::ClassId);

			this->bindCommand("getState",
				"Returns the state of a sky follower as JSON: the factor last written to the sky background (0 night to 1 day), the day luminance of that background (nits), and its twilight curve (sun elevations in degrees, night factor).",
				CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name) {
					// The callback captures this, so the adapter has to outlive the bound command.
					return this->act(address, name, [] (SkyFollowsSun & follower) {
						// One copy of the curve serves the three fields below.
						const auto curve = follower.curve();

						Json::Value state{Json::objectValue};
						state["name"] = follower.name();
						state["entity"] = follower.parentEntity().name();
						state["type"] = SkyFollowsSun::ClassId;
						// A value of -1 is no brightness: it tells that nothing has been written
						// since the follower was built, bound, configured or anchored anew.
						state["factor"] = static_cast< double >(follower.factor());
						state["dayLuminanceNits"] = static_cast< double >(follower.dayLuminance());
						state["duskElevationDegrees"] = static_cast< double >(curve.duskElevation);
						state["dayElevationDegrees"] = static_cast< double >(curve.dayElevation);
						state["nightFactor"] = static_cast< double >(curve.nightFactor);

						return CommandResult::json(stateText(state));
					});
				},
				entity, component);
		}
	}

	std::unique_ptr< Console::ControllableTrait >
	makeSkyFollowsSunConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< SkyFollowsSunConsoleAdapter >(std::move(access));
	}
}
