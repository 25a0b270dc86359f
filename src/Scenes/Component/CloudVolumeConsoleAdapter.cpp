#include "CloudVolumeConsoleAdapter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "CloudVolume.hpp"
#include "Scenes/AbstractEntity.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using OptionalFloat = std::optional< float >;

		/** @brief The cloud's box and look as JSON text; the albedo without its alpha. */
		[[nodiscard]]
		std::string
		stateOf (const CloudVolume & cloud)
		{
			const auto halfExtents = cloud.halfExtents();
			const auto look = cloud.look();

			Json::Value box{Json::arrayValue};

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				box.append(static_cast< double >(halfExtents[axis]));
			}

			Json::Value albedo{Json::arrayValue};
			albedo.append(static_cast< double >(look.scatteringAlbedo.red()));
			albedo.append(static_cast< double >(look.scatteringAlbedo.green()));
			albedo.append(static_cast< double >(look.scatteringAlbedo.blue()));

			Json::Value lookState{Json::objectValue};
			lookState["opticalThickness"] = static_cast< double >(look.opticalThickness);
			lookState["erosion"] = static_cast< double >(look.erosion);
			lookState["detailFrequency"] = static_cast< double >(look.detailFrequency);
			lookState["boilingSpeed"] = static_cast< double >(look.boilingSpeed);
			lookState["skyTint"] = static_cast< double >(look.skyTint);
			lookState["scatteringAlbedo"] = std::move(albedo);

			Json::Value state{Json::objectValue};
			state["name"] = cloud.name();
			state["entity"] = cloud.parentEntity().name();
			state["type"] = CloudVolume::ClassId;
			state["halfExtents"] = std::move(box);
			state["look"] = std::move(lookState);

			return stateText(state);
		}

		/** @brief The eight values setLook may be given, each absent when not. */
		struct LookChange
		{
			OptionalFloat opticalThickness;
			OptionalFloat erosion;
			OptionalFloat detailFrequency;
			OptionalFloat boilingSpeed;
			OptionalFloat skyTint;
			std::array< OptionalFloat, 3 > albedo;
		};

		/* Negative zero passes every lower bound of 0. */
		[[nodiscard]]
		bool
		isAbsentOrAtLeastZero (const OptionalFloat & value) noexcept
		{
			return !value.has_value() || (std::isfinite(*value) && *value >= 0.0F);
		}

		[[nodiscard]]
		bool
		isAbsentOrUnit (const OptionalFloat & value) noexcept
		{
			return !value.has_value() || (std::isfinite(*value) && *value >= 0.0F && *value <= 1.0F);
		}

		/** @brief The first refusal of a change, in the order the console states them; empty when it is valid. */
		[[nodiscard]]
		std::optional< std::string >
		refusalOf (const LookChange & change)
		{
			const auto albedoGiven = std::ranges::count_if(change.albedo, [] (const OptionalFloat & value) { return value.has_value(); });

			if ( albedoGiven == 0 && !change.opticalThickness && !change.erosion && !change.detailFrequency && !change.boilingSpeed && !change.skyTint )
			{
				return "Give at least one parameter to change.";
			}

			if ( albedoGiven != 0 && albedoGiven != 3 )
			{
				return "The scattering albedo is a colour: give albedoRed, albedoGreen and albedoBlue together.";
			}

			if ( !isAbsentOrAtLeastZero(change.opticalThickness) || !isAbsentOrAtLeastZero(change.boilingSpeed) || !isAbsentOrUnit(change.erosion) || !isAbsentOrUnit(change.skyTint) )
			{
				return "Out of range: opticalThickness and boilingSpeed must be 0 or more, erosion and skyTint within [0, 1].";
			}

			/* Negative zero is not above 0. */
			if ( change.detailFrequency.has_value() && !(std::isfinite(*change.detailFrequency) && *change.detailFrequency > 0.0F) )
			{
				return "The detail frequency must be a finite number, more than 0.";
			}

			if ( !std::ranges::all_of(change.albedo, isAbsentOrUnit) )
			{
				return "Each scattering albedo component must lie within [0, 1].";
			}

			return std::nullopt;
		}

		/** @brief The look with the given values in place; the albedo replaced whole (alpha 1) only when given. */
		[[nodiscard]]
		CloudVolume::Look
		changed (CloudVolume::Look look, const LookChange & change) noexcept
		{
			look.opticalThickness = change.opticalThickness.value_or(look.opticalThickness);
			look.erosion = change.erosion.value_or(look.erosion);
			look.detailFrequency = change.detailFrequency.value_or(look.detailFrequency);
			look.boilingSpeed = change.boilingSpeed.value_or(look.boilingSpeed);
			look.skyTint = change.skyTint.value_or(look.skyTint);

			if ( change.albedo[0].has_value() )
			{
				look.scatteringAlbedo = {*change.albedo[0], *change.albedo[1], *change.albedo[2], 1.0F};
			}

			return look;
		}

		class CloudVolumeConsoleAdapter final : public ConsoleAdapter< CloudVolume >
		{
			public:

				explicit CloudVolumeConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;
		};

		void
		CloudVolumeConsoleAdapter::onRegisterToConsole ()
		{
			const auto entity = entityParameter("the cloud");
			const auto component = componentParameter(CloudVolume::ClassId);

			this->bindCommand("getState",
				"Returns the state of a volumetric cloud as JSON: its box half extents (metres) and its look (optical thickness, erosion, detail frequency, boiling speed, sky tint, scattering albedo).",
				CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (CloudVolume & cloud) {
						return CommandResult::json(stateOf(cloud));
					});
				},
				entity, component);

			this->bindCommand("setLook",
				"Changes the look of a volumetric cloud; an omitted parameter is kept. The scattering albedo is given as its three components together.",
				CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, const OptionalFloat & opticalThickness, const OptionalFloat & erosion, const OptionalFloat & detailFrequency, const OptionalFloat & boilingSpeed, const OptionalFloat & skyTint, const OptionalFloat & albedoRed, const OptionalFloat & albedoGreen, const OptionalFloat & albedoBlue) {
					const LookChange change{opticalThickness, erosion, detailFrequency, boilingSpeed, skyTint, {albedoRed, albedoGreen, albedoBlue}};

					/* Checked before the scene is touched: a wrong value is told even for an address that does not exist. */
					if ( const auto refusal = refusalOf(change); refusal.has_value() )
					{
						return CommandResult::error(*refusal);
					}

					return this->act(address, name, [&change] (CloudVolume & cloud) {
						cloud.setLook(changed(cloud.look(), change));

						return changedState("Cloud '" + cloud.name() + "' look changed.", stateOf(cloud));
					});
				},
				entity, component,
				Parameter{"opticalThickness", "Vertical optical depth across the cloud's height at full density, 0 or more (~10 is a thin cumulus, default 30)."},
				Parameter{"erosion", "How deeply the detail noise erodes the shell, 0 to 1 (default 0.55)."},
				Parameter{"detailFrequency", "Detail noise cells across the cloud's width, more than 0 (default 4)."},
				Parameter{"boilingSpeed", "Drift of the detail noise, in cells per second, 0 or more (default 0.04)."},
				Parameter{"skyTint", "How much the cloud takes the hue of the sky's irradiance, 0 (physical, white) to 1 (default 0)."},
				Parameter{"albedoRed", "Red single-scattering albedo, 0 to 1 (water droplets: 1)."},
				Parameter{"albedoGreen", "Green single-scattering albedo, 0 to 1."},
				Parameter{"albedoBlue", "Blue single-scattering albedo, 0 to 1."});
		}
	}

	std::unique_ptr< Console::ControllableTrait >
	makeCloudVolumeConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< CloudVolumeConsoleAdapter >(std::move(access));
	}
}
