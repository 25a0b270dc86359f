/*
 * Binds the console commands that act on what the active scene draws behind everything. Setting a
 * skybox replaces the scene's background and therefore runs with exclusive access to the scene.
 * The dynamic sky commands instead reach the material of the sky already in place through one
 * shared lookup, then read it or change it without replacing the background. That lookup gives
 * null for any other background, which the query reports as a warning and the setters as an error.
 */
#include "Manager.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "Base/FastJSON.hpp"
#include "BackgroundLightingOptions.hpp"
#include "Graphics/Material/SkyAtmosphereResource.hpp"
#include "Graphics/Renderable/DynamicSkyResource.hpp"
#include "Graphics/Renderable/SkyBoxResource.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scene.hpp"

/* What the active scene shows behind everything: a skybox put there from the console, and the look of a physical sky. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using SkyMaterial = Graphics::Material::SkyAtmosphereResource;

		// Also the answer when there is no active scene, or when its background is a skybox: the
		// lookup below gives null in all these cases.
		constexpr auto NoDynamicSky{"The active scene has no dynamic sky !"};

		/** @brief The material of the physical sky behind the scene, kept alive by the caller; null for any other background or none. */
		[[nodiscard]]
		std::shared_ptr< SkyMaterial >
		skyMaterialOf (const std::shared_ptr< Scene > & scene)
		{
			// Null is accepted so that callers can pass activeScene() directly, without a test of
			// their own.
			if ( scene == nullptr )
			{
				return nullptr;
			}

			const auto background = scene->background();

			// This class test is what makes the static cast below valid, as that cast checks
			// nothing at run time. A skybox background stops here.
			if ( background == nullptr || !background->is(Graphics::Renderable::DynamicSkyResource::ClassUID) )
			{
				return nullptr;
			}

			return std::static_pointer_cast< Graphics::Renderable::DynamicSkyResource >(background)->skyMaterial();
		}

		// Builds a JSON array in the fixed order red, green, blue. Clients read the channels by
		// position, so the order of the appends matters.
		[[nodiscard]]
		Json::Value
		jsonTriple (float red, float green, float blue)
		{
			Json::Value triple{Json::arrayValue};
			triple.append(red);
			triple.append(green);
			triple.append(blue);

			return triple;
		}

		/** @brief The physical sky as getDynamicSky() answers it: the material, its atmosphere when it has one, its look. */
		[[nodiscard]]
		Json::Value
		describeSky (const SkyMaterial & material)
		{
			Json::Value sky{Json::objectValue};
			sky["material"] = material.name();

			// Without an atmosphere the planet, radius and albedo keys are absent rather than
			// null, so a client must test for them.
			if ( const auto & atmosphere = material.atmosphere(); atmosphere != nullptr )
			{
				const auto & parameters = atmosphere->parameters();
				// Read through the atmosphere's own accessor, the counterpart of the
				// setGroundAlbedo() call that setDynamicSkyGroundAlbedo makes.
				const auto albedo = atmosphere->groundAlbedo();
				sky["planet"] = parameters.name;
				sky["groundRadiusKm"] = parameters.groundRadius;
				sky["topRadiusKm"] = parameters.topRadius;
				sky["groundAlbedo"] = jsonTriple(albedo[0], albedo[1], albedo[2]);
			}

			const auto tint = material.tint();
			// Reports the tint in the range that setDynamicSkyGrading lets in: a channel at 1.2 is
			// answered as 1.
			sky["tint"] = jsonTriple(std::clamp(tint.red(), 0.0F, 1.0F), std::clamp(tint.green(), 0.0F, 1.0F), std::clamp(tint.blue(), 0.0F, 1.0F));
			sky["intensity"] = material.intensity();
			sky["saturation"] = material.saturation();
			// The disc flag and the limb darkening are read from the material's uniform block, at
			// fixed offsets from Star. They must follow any change of that block's layout. The
			// flag is a float there, hence the comparison with 0.5: 1 reads as shown, 0 as hidden.
			const auto block = material.uniformData();
			sky["starDisc"] = block[SkyMaterial::Star + 1] > 0.5F;
			sky["limbDarkening"] = block[SkyMaterial::Star + 2];

			return sky;
		}
	}

	void
	Manager::bindBackgroundCommands ()
	{
		/* The new background replaces the one the threads draw: the scene is ours meanwhile. */
		this->bindCommand("setBackground", "Sets the active scene background skybox, optionally deriving the scene lighting from its sky manifest.", CommandHint::None,
			[this] (const std::string & skyboxName, bool applyLighting) {
				return this->onExclusiveActiveScene([this, &skyboxName, applyLighting] (Scene & scene) {
					auto * skyboxes = m_resourceManager.container< Graphics::Renderable::SkyBoxResource >();

					if ( skyboxes == nullptr )
					{
						return CommandResult::error("SkyBox resource container not available !");
					}

					/* An unknown name would silently give the default skybox: it is refused, "default" asks for it. */
					const bool isDefault = skyboxName == "default";
					// Prepared ahead because two refusals share it: a name the container does not
					// know, and a resource that comes back null.
					const auto notFound = CommandResult::error("SkyBox resource '" + skyboxName + "' not found !");

					// "default" skips the existence test because it is the console's word, not a
					// resource name; it is translated to Resources::Default just below.
					if ( !isDefault && !skyboxes->isResourceExists(skyboxName) )
					{
						return notFound;
					}

					const auto skybox = skyboxes->getResource(isDefault ? std::string{Resources::Default} : skyboxName, true);

					if ( skybox == nullptr )
					{
						return notFound;
					}

					// Must come before the lighting step: applyBackgroundLighting() receives only
					// options, no skybox, so the new one has to be the scene's background already.
					scene.setBackground(skybox);

					if ( !applyLighting )
					{
						return CommandResult::success("Background set to '" + skyboxName + "'.");
					}

					// The returned value is dropped on purpose; the answer looks at the skybox's
					// own loading state instead.
					static_cast< void >(scene.applyBackgroundLighting(BackgroundLightingOptions{}));

					std::string ambient{"deferred"};
					std::string stars{"deferred"};

					// The figures are read only from a loaded skybox. Until then both stay
					// "deferred", and the command still succeeds. Once loaded, an illuminance of
					// 5000 is written "5000.000000", as std::to_string() gives six decimals.
					if ( skybox->isLoaded() )
					{
						ambient = std::to_string(skybox->ambientIlluminance());
						stars = std::to_string(skybox->stars().size());
					}

					return CommandResult::success("Background set to '" + skyboxName + "' with sky-driven lighting (ambient: " + ambient + " lx, stars: " + stars + ").");
				});
			},
			Parameter{"skyboxName", "The skybox resource name (listResources(SkyBoxResource))."},
			Parameter{"applyLighting", "Whether the sky manifest drives the scene lighting (ambient illuminance, stars).", false});

		/* The sky's look lives under the material's and the atmosphere's own mutexes: a copy of the scene pointer keeps it alive. */
		this->bindCommand("getDynamicSky", "Returns the physical sky of the active scene as JSON: its planet's name and radii, its ground albedo and its look (tint, intensity, saturation, star disc, limb darkening).", CommandHint::ReadOnly,
			[this] () {
				// The scene pointer is a temporary that ends with this statement. From here on the
				// returned material pointer is what keeps the material alive, even if the
				// background is replaced meanwhile.
				const auto material = skyMaterialOf(this->activeScene());

				if ( material == nullptr )
				{
					return CommandResult::warning(NoDynamicSky);
				}

				return CommandResult::json(Base::FastJSON::stringify(describeSky(*material)));
			});

		this->bindCommand("setDynamicSkyGrading", "Sets the tint and the intensity of the physical sky (artistic; white and 1 leave it physical). A known intensity is also the MEASUREMENT scale of the direct path, where the scene colour is not pre-exposed.", CommandHint::Idempotent,
			[this] (float red, float green, float blue, float intensity) {
				const auto material = skyMaterialOf(this->activeScene());

				if ( material == nullptr )
				{
					return CommandResult::error(NoDynamicSky);
				}

				// Tint channels are clamped, not refused: 1.5 becomes 1 and -0.2 becomes 0, and
				// the command succeeds. The intensity is passed on as given.
				material->setGrading(SkyMaterial::Color{std::clamp(red, 0.0F, 1.0F), std::clamp(green, 0.0F, 1.0F), std::clamp(blue, 0.0F, 1.0F), 1.0F}, intensity);

				return CommandResult::success("Dynamic sky grading set.");
			},
			Parameter{"red", "Linear tint, red."},
			Parameter{"green", "Linear tint, green."},
			Parameter{"blue", "Linear tint, blue."},
			Parameter{"intensity", "The scale of the sky's radiance."});

		this->bindCommand("setDynamicSkyGroundAlbedo", "Sets the ground albedo of the physical sky: the planet's surface shown under the horizon, lit by the star through the air (it also feeds the sky's multiple scattering). Linear reflectances in [0, 1]; the next frame applies it.", CommandHint::Idempotent,
			[this] (float red, float green, float blue) {
				const auto material = skyMaterialOf(this->activeScene());

				if ( material == nullptr )
				{
					return CommandResult::error(NoDynamicSky);
				}

				// A sky material can be without an atmosphere, which is a different error from
				// having no dynamic sky at all. The reference is used only while the material is
				// held.
				const auto & atmosphere = material->atmosphere();

				if ( atmosphere == nullptr )
				{
					return CommandResult::error("The dynamic sky has no atmosphere !");
				}

				// Unlike the tint, a value out of range is refused and not clamped: 1.2 in one
				// channel gives this error, where setDynamicSkyGrading would take it as 1.
				if ( !atmosphere->setGroundAlbedo({red, green, blue}) )
				{
					return CommandResult::error("The ground albedo takes a finite linear reflectance in [0, 1] per channel !");
				}

				return CommandResult::success("Dynamic sky ground albedo set.");
			},
			Parameter{"red", "Linear reflectance, red, 0-1."},
			Parameter{"green", "Linear reflectance, green, 0-1."},
			Parameter{"blue", "Linear reflectance, blue, 0-1."});

		this->bindCommand("setDynamicSkySaturation", "Sets the saturation of the physical sky (artistic): 0 grey, 1 physical.", CommandHint::Idempotent,
			[this] (float saturation) {
				const auto material = skyMaterialOf(this->activeScene());

				if ( material == nullptr )
				{
					return CommandResult::error(NoDynamicSky);
				}

				material->setSaturation(saturation);

				return CommandResult::success("Dynamic sky saturation set.");
			},
			Parameter{"saturation", "The saturation factor."});

		this->bindCommand("setDynamicSkyStar", "Shows or hides the star's disc of the physical sky and sets its limb darkening.", CommandHint::Idempotent,
			[this] (bool enabled, float limbDarkening) {
				const auto material = skyMaterialOf(this->activeScene());

				if ( material == nullptr )
				{
					return CommandResult::error(NoDynamicSky);
				}

				// Both settings are written at each call. Hiding the disc therefore also replaces
				// the limb darkening, and a caller who wants to keep the old coefficient must send
				// it again; getDynamicSky gives it.
				material->enableStarDisc(enabled);
				material->setLimbDarkening(limbDarkening);

				return CommandResult::success("Dynamic sky star set.");
			},
			Parameter{"enabled", "Whether the disc is drawn."},
			Parameter{"limbDarkening", "The linear limb-darkening coefficient, 0-1 (0 a flat disc, the Sun about 0.6)."});
	}
}
