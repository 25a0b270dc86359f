/*
 * Exposes the cameras of the active scene as console commands that query and change lens, view
 * distance, exposure, focus and bloom. Each command that takes values checks them before any scene
 * access, then runs a callback on the addressed camera through act(). The callback applies the
 * camera's own setters and answers through changed(), which reads the values back and attaches the
 * full state as JSON. The getActive command is the exception: it takes no address and asks the
 * scene for its camera. Since the setters of Camera clamp or ignore bad values without reporting
 * it to their caller, the checks made here are what turns such input into an error reply.
 */
#include "CameraConsoleAdapter.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Console/ArgumentRange.hpp"
#include "Camera.hpp"
#include "EntityAddressing.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Scene.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::ArgumentRange;
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		/** @brief The label of the camera in the replies. */
		constexpr auto Label{"Camera"};

		/** @brief The significant digits of the reals of the state text (a field of view of 26.991467 degrees reads 26.991). */

		/** @brief The sensor height of a sensor width (a 3:2 frame), single precision. */
		[[nodiscard]]
		float
		sensorHeightOf (float sensorWidth) noexcept
		{
			// The factor has to stay equal to Camera::SensorAspect, or the height and angle in the
			// replies would no longer match what the camera pushes to its outputs.
			return sensorWidth * 0.6666667F;
		}

		/** @brief The vertical field of view in degrees of a focal length on a sensor width, single precision. */
		[[nodiscard]]
		float
		verticalFieldOfView (float focalLength, float sensorWidth) noexcept
		{
			// Must follow the formula of Camera::fieldOfViewNoLock(). A 50 mm lens on a 36 mm
			// sensor gives 2 * atan(24 / 100), about 26.99 degrees. The focal length must be above
			// zero.
			return 2.0F * std::atan(sensorHeightOf(sensorWidth) / (2.0F * focalLength)) / 3.1415927F * 180.0F;
		}

		/** @brief The camera's projection, lens, exposure, focus, bloom and effect switches as JSON. */
		[[nodiscard]]
		Json::Value
		stateValue (const Camera & camera)
		{
			// Each getter locks the camera for itself, so the object is not one atomic snapshot: a
			// change made by another thread during the call can show in some fields and not in
			// others.
			Json::Value state{Json::objectValue};
			state["name"] = camera.name();
			state["entity"] = camera.parentEntity().name();
			state["type"] = Camera::ClassId;
			state["viewDistance"] = static_cast< double >(camera.distance());

			// The keys depend on the projection: lens, sensor and nearest distance appear only in
			// perspective, near and far only in orthographic. A client has to read "projection"
			// before expecting either set, while viewDistance is given in both cases.
			if ( camera.isPerspectiveProjection() )
			{
				// Both values are read once into locals, so the height and angle reported below
				// are derived from exactly the focal length and width printed beside them.
				const auto focalLength = camera.focalLength();
				const auto sensorWidth = camera.sensorWidth();

				state["projection"] = "perspective";
				state["technical"] = camera.isTechnical();
				state["focalLengthMillimetres"] = static_cast< double >(focalLength);
				state["sensorWidthMillimetres"] = static_cast< double >(sensorWidth);
				state["sensorHeightMillimetres"] = static_cast< double >(sensorHeightOf(sensorWidth));
				state["fieldOfViewDegrees"] = static_cast< double >(verticalFieldOfView(focalLength, sensorWidth));
				state["nearestObjectDistance"] = static_cast< double >(camera.nearestObjectDistance());
			}
			else
			{
				state["projection"] = "orthographic";
				state["near"] = static_cast< double >(camera.orthographicNear());
				state["far"] = static_cast< double >(camera.orthographicFar());
			}

			Json::Value exposure{Json::objectValue};
			// The switch is an atomic read apart from the values next to it. Those are the ones
			// stored in the camera, and they are listed whether auto exposure is on or off.
			exposure["auto"] = camera.autoExposure.load();
			exposure["aperture"] = static_cast< double >(camera.aperture());
			exposure["shutterSeconds"] = static_cast< double >(camera.shutterSpeed());
			exposure["iso"] = static_cast< double >(camera.sensitivity());
			exposure["minIso"] = static_cast< double >(camera.sensitivityMinimum());
			exposure["maxIso"] = static_cast< double >(camera.sensitivityMaximum());
			exposure["compensationEV"] = static_cast< double >(camera.exposureCompensation());
			state["exposure"] = std::move(exposure);

			Json::Value focus{Json::objectValue};
			focus["auto"] = camera.autoFocus.load();
			focus["distance"] = static_cast< double >(camera.focusDistance());
			state["focus"] = std::move(focus);

			Json::Value bloom{Json::objectValue};
			// The threshold and intensity are reported even while bloom is off, because the two
			// settings are kept independently of the switch.
			bloom["enabled"] = camera.isBloomEnabled();
			bloom["thresholdNits"] = static_cast< double >(camera.bloomThreshold());
			bloom["intensity"] = static_cast< double >(camera.bloomIntensity());
			state["bloom"] = std::move(bloom);

			Json::Value effects{Json::objectValue};
			effects["HDR"] = camera.isHDREnabled();
			effects["depthOfField"] = camera.isDepthOfFieldEnabled();
			effects["motionBlur"] = camera.isMotionBlurEnabled();
			state["effects"] = std::move(effects);

			return state;
		}

		/** @brief The reply of a setter that succeeded: "Camera '<name>'" and the rest, then the new state. */
		[[nodiscard]]
		CommandResult
		changed (const Camera & camera, const std::string & rest)
		{
			// The state is built after the setters have run, so the reply shows what the camera
			// really holds, including any value it adjusted.
			return changedState(namedComponent(Label, camera, rest), stateText(stateValue(camera)));
		}

		// Comparison alone would already refuse NaN, but positive infinity is above any minimum,
		// so the finite test is needed for it.
		[[nodiscard]]
		bool
		finiteAtLeast (float value, float minimum) noexcept
		{
			return std::isfinite(value) && value >= minimum;
		}

		/* The ranges of the arguments, each stated by its parameter's description and checked before the scene is
		 * touched. The camera raises a lens size below 1 mm, an aperture below f/0.5 and a bloom value below 0 to those
		 * floors; the ceilings are the command's: past them (a lens longer than 10 m, an f-number past 256, a glare past
		 * the whole energy above the threshold) the value describes no camera. */
		constexpr auto FocalRange{ArgumentRange::between(Camera::MinimumLensSize, 10000.0F, "mm")};
		// The lower bound is the camera's own floor, so an accepted width is never raised by
		// setSensorWidth(). The same range object gives both the check and the wording of the
		// parameter, which keeps the help text and the behaviour together.
		constexpr auto SensorWidthRange{ArgumentRange::between(Camera::MinimumLensSize, 1000.0F, "mm")};
		// Zero is excluded because setDistance() ignores it and keeps the old distance, which
		// would otherwise come back as a successful reply.
		constexpr auto ViewDistanceRange{ArgumentRange::moreThan(0.0F, "m")};
		constexpr auto ApertureRange{ArgumentRange::between(Camera::MinimumAperture, 256.0F)};
		// Both ends are the limits that setShutterSpeed() clamps to, so a value that passes is
		// stored unchanged.
		constexpr auto ShutterRange{ArgumentRange::between(Camera::FastestShutterSpeed, Camera::SlowestShutterSpeed, "s")};
		// Only the absolute floor, matching the one in Camera::setSensitivityRange(). The range of
		// a particular camera can be tested only once that camera has been found, inside the
		// callback of setExposure.
		constexpr auto SensitivityRange{ArgumentRange::atLeast(1.0F, "ISO")};
		constexpr auto FocusDistanceRange{ArgumentRange::atLeast(Camera::MinimumFocusDistance, "m")};
		constexpr auto BloomThresholdRange{ArgumentRange::between(0.0F, 1e10F, "nits")};
		constexpr auto BloomIntensityRange{ArgumentRange::between(0.0F, 1.0F)};

		// Holds no camera state of its own: the commands look their camera up again on each call,
		// so an entity removed between two commands leaves nothing stale here.
		class CameraConsoleAdapter final : public ConsoleAdapter< Camera >
		{
			public:

				explicit CameraConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;

				/** @brief getActive and getState. */
				void bindQueryCommands (const Parameter & entity, const Parameter & component);

				/** @brief setLens and setViewDistance. */
				void bindLensCommands (const Parameter & entity, const Parameter & component);

				/** @brief setExposure, setAutoExposure, setExposureCompensation and setSensitivityRange. */
				void bindExposureCommands (const Parameter & entity, const Parameter & component);

				/** @brief setFocus and setBloom. */
				void bindFocusCommands (const Parameter & entity, const Parameter & component);

				/** @brief The state of the scene's active camera with its entity's "address", under the same access as act(). */
				[[nodiscard]]
				CommandResult activeCamera () const noexcept;
		};

		void
		CameraConsoleAdapter::onRegisterToConsole ()
		{
			// The two addressing parameters are built once and handed to the binding groups, so
			// the commands that take them describe them in the same words and in the same order.
			// That order must match the first two arguments of each handler.
			const auto entity = entityParameter("the camera");
			const auto component = componentParameter(Camera::ClassId);

			this->bindQueryCommands(entity, component);
			this->bindLensCommands(entity, component);
			this->bindExposureCommands(entity, component);
			this->bindFocusCommands(entity, component);
		}

		CommandResult
		CameraConsoleAdapter::activeCamera () const noexcept
		{
			// This error is the answer unless the callback below replaces it, so it is what the
			// caller receives when the scene access does not run the callback.
			auto reply = CommandResult::error("No active scene !");

			this->sceneAccess()([&] (Scene & scene) {
				const auto camera = scene.activeCamera();

				// A scene can exist without an active camera; that case gets its own message,
				// distinct from having no scene.
				if ( camera == nullptr )
				{
					reply = CommandResult::error("The scene '" + scene.name() + "' has no active camera.");

					return;
				}

				auto state = stateValue(*camera);
				const auto addresses = entityAddresses(scene);
				// The lookup goes by the identity of the entity object, not by its name, so two
				// entities with the same name are not confused.
				const auto found = addresses.find(&camera->parentEntity());
				// An entity that is not in the map gives an empty address instead of failing the
				// command, so the rest of the state is still delivered.
				state["address"] = found != addresses.end() ? found->second : std::string{};

				reply = CommandResult::json(stateText(state));
			});

			return reply;
		}

		void
		CameraConsoleAdapter::bindQueryCommands (const Parameter & entity, const Parameter & component)
		{
			// Takes no entity or component, which makes it the entry point for a client that does
			// not yet know any address: its reply supplies both.
			this->bindCommand("getActive",
				"Returns the camera the active scene renders from, as JSON: its entity `address` and component `name` (what every other Camera command takes as entity and component), then its full state.",
				CommandHint::ReadOnly,
				[this] () {
					return this->activeCamera();
				});

			this->bindCommand("getState",
				"Returns the state of a camera as JSON: projection and lens (millimetres, degrees), view distance (metres), exposure triad, focus, bloom and the post-process effects it carries.",
				CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (Camera & camera) {
						// Uses CommandResult::json directly rather than changed(), because nothing
						// was modified and there is no sentence to put before the state.
						return CommandResult::json(stateText(stateValue(camera)));
					});
				},
				entity, component);
		}

		void
		CameraConsoleAdapter::bindLensCommands (const Parameter & entity, const Parameter & component)
		{
			// The sensor width is optional and the focal length is not. Both are validated before
			// either is applied, so a bad width does not leave the camera with half of the
			// request.
			this->bindCommand("setLens",
				"Sets the lens of a camera. The field of view is DERIVED from the focal length and the sensor width, never set directly. Refused for a technical camera (a pinned geometric field of view, e.g. a cubemap face).",
				CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float focal, const std::optional< float > & sensorWidth) {
					std::string refusal;

					// The checks run left to right and stop at the first failure, so the refusal
					// text describes one argument. The has_value() test has to come before the
					// dereference, since an omitted width has nothing to read.
					if ( !FocalRange.check("focal", focal, refusal) || (sensorWidth.has_value() && !SensorWidthRange.check("sensorWidth", *sensorWidth, refusal)) )
					{
						return CommandResult::error(refusal);
					}

					return this->act(address, name, [focal, sensorWidth] (Camera & camera) {
						/* An orthographic camera that is also technical is told about its projection. */
						if ( !camera.isPerspectiveProjection() )
						{
							return CommandResult::error(namedComponent(Label, camera, " uses an orthographic projection: it has no lens."));
						}

						// Needed for the focal length above all: setFocalLength() does not look at
						// the technical flag, so without this test the command would change the
						// pinned angle. Both refusals come before the first setter, so a refused
						// command leaves the camera untouched.
						if ( camera.isTechnical() )
						{
							return CommandResult::error(namedComponent(Label, camera, " is a technical camera: its field of view is a geometric constraint and its lens is locked."));
						}

						// Each of the two setters pushes a projection of its own. Going from 36 mm
						// to 23.6 mm with a 50 mm lens, the outputs first get about 27 degrees and
						// then about 17.9.
						camera.setFocalLength(focal);

						if ( sensorWidth.has_value() )
						{
							camera.setSensorWidth(*sensorWidth);
						}

						// Read back from the camera because the width may have been omitted; the
						// sentence then quotes the width already in place.
						const auto focalLength = camera.focalLength();
						const auto width = camera.sensorWidth();

						return changed(camera, " lens: " + fixedSixDecimals(focalLength) + " mm on a " + fixedSixDecimals(width) + " mm sensor -> " + fixedSixDecimals(verticalFieldOfView(focalLength, width)) + "\u00B0.");
					});
				},
				entity, component,
				Parameter{"focal", "Focal length, in millimetres, " + FocalRange.phrase() + " (50 mm is the normal lens on the default 36 mm full-frame sensor)."},
				Parameter{"sensorWidth", "Sensor width, in millimetres, " + SensorWidthRange.phrase() + " (36 = full frame, 23.6 = APS-C); unchanged when omitted."});

			this->bindCommand("setViewDistance", "Sets how far a camera sees (the far plane of a perspective camera).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float distance) {
					// The refusal string is declared inside the condition, so it lives just long
					// enough to be filled by check() and returned.
					if ( std::string refusal; !ViewDistanceRange.check("distance", distance, refusal) )
					{
						return CommandResult::error(refusal);
					}

					return this->act(address, name, [distance] (Camera & camera) {
						// The distance is stored for an orthographic camera too, but it is not
						// pushed there: the far limit of that projection is a separate value,
						// which this command does not change.
						camera.setDistance(distance);

						return changed(camera, " view distance set to " + fixedSixDecimals(camera.distance()) + " m.");
					});
				},
				entity, component,
				Parameter{"distance", "The view distance, in metres (" + ViewDistanceRange.phrase() + ")."});
		}

		void
		CameraConsoleAdapter::bindExposureCommands (const Parameter & entity, const Parameter & component)
		{
			this->bindCommand("setExposure",
				"PINS the exposure triad of a camera together and switches its auto-exposure off. E.g. setExposure(entity, component, 8, 0.008, 125) for f/8 1/125 s ISO 125. The ISO must lie in the camera's sensitivity range (setSensitivityRange).",
				CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float aperture, float shutter, float iso) {
					// The ISO is compared with the general floor of 1 here and with the camera's
					// own range further down. With the default range, ISO 0.5 fails here, while
					// ISO 50 passes and is refused inside the callback.
					if ( std::string refusal; !ApertureRange.check("aperture", aperture, refusal) || !ShutterRange.check("shutter", shutter, refusal) || !SensitivityRange.check("iso", iso, refusal) )
					{
						return CommandResult::error(refusal);
					}

					return this->act(address, name, [aperture, shutter, iso] (Camera & camera) {
						// The range is read from the camera at the time of the call, so a
						// setSensitivityRange command sent just before is taken into account.
						const auto minimum = camera.sensitivityMinimum();
						const auto maximum = camera.sensitivityMaximum();

						/* Refused whole: the auto exposure stays as it was. */
						if ( iso < minimum || iso > maximum )
						{
							// Without this refusal setSensitivity() would clamp the ISO silently,
							// and the command would report a success with a different exposure
							// from the one asked for.
							return CommandResult::error("ISO " + fixedSixDecimals(iso) + " is outside the sensitivity range of camera '" + camera.name() + "' (" + fixedSixDecimals(minimum) + " to " + fixedSixDecimals(maximum) + "): widen it first with setSensitivityRange.");
						}

						// Reached only after the checks have passed, so a refused triad cannot
						// switch auto exposure off. The three setters leave this switch alone,
						// which is why it has to be cleared here.
						camera.autoExposure.store(false);
						camera.setAperture(aperture);
						camera.setShutterSpeed(shutter);
						camera.setSensitivity(iso);

						return changed(camera, " exposure PINNED (auto exposure off): f/" + fixedSixDecimals(camera.aperture()) + "  " + fixedSixDecimals(camera.shutterSpeed()) + " s  ISO " + fixedSixDecimals(camera.sensitivity()) + ".");
					});
				},
				entity, component,
				Parameter{"aperture", "The f-number, " + ApertureRange.phrase() + " (8 for f/8)."},
				Parameter{"shutter", "The exposure time, in seconds, " + ShutterRange.phrase() + " (1/8000 s to 1 s; 0.008 for 1/125 s)."},
				Parameter{"iso", "The sensitivity, in ISO, inside the camera's range (getState: exposure.minIso / maxIso)."});

			this->bindCommand("setAutoExposure", "Switches the auto-exposure of a camera on or off (off keeps the current triad pinned).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, bool enabled) {
					return this->act(address, name, [enabled] (Camera & camera) {
						// Only the switch is written; the stored aperture, shutter speed and ISO
						// are not touched in either direction.
						camera.autoExposure.store(enabled);

						if ( enabled )
						{
							return changed(camera, " auto exposure ON \u2014 \u26A0\uFE0F it meters the whole frame, so any measurement taken now describes the SENSOR, not the scene.");
						}

						return changed(camera, " auto exposure OFF (exposure pinned).");
					});
				},
				entity, component,
				Parameter{"enabled", "1 (true) meters the whole frame, 0 (false) keeps the current triad pinned."});

			this->bindCommand("setExposureCompensation", "Sets the exposure compensation of a camera, in EV: +1 doubles the exposure, -1 halves it.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float ev) {
					// There is no range object because any finite compensation is allowed. The
					// test has to be made here: the camera would keep its old value for a NaN, and
					// the reply would present that as the result.
					if ( !std::isfinite(ev) )
					{
						return CommandResult::error("The exposure compensation must be a finite number of EV.");
					}

					return this->act(address, name, [ev] (Camera & camera) {
						// The value replaces the former compensation and is not added to it:
						// sending +1 twice leaves +1 EV, which is what makes the command
						// idempotent.
						camera.setExposureCompensation(ev);

						return changed(camera, " exposure compensation set to " + fixedSixDecimals(camera.exposureCompensation()) + " EV.");
					});
				},
				entity, component,
				Parameter{"ev", "The compensation, in EV (positive brightens)."});

			this->bindCommand("setSensitivityRange", "Sets the usable sensitivity range of a camera's sensor, in ISO: the bounds of the auto-exposure metering and of setExposure.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float minimum, float maximum) {
					// The minimum is settled first because the next test uses it as the floor of
					// the maximum.
					if ( std::string refusal; !SensitivityRange.check("minimum", minimum, refusal) )
					{
						return CommandResult::error(refusal);
					}

					// Once the minimum is known to be finite and at least 1, this single
					// comparison completes the rule stated in the message. Equal bounds are
					// accepted: 400 and 400 hold the camera at ISO 400.
					if ( !finiteAtLeast(maximum, minimum) )
					{
						return CommandResult::error("The range must satisfy 1 <= minimum <= maximum (ISO).");
					}

					return this->act(address, name, [minimum, maximum] (Camera & camera) {
						// The current ISO can move as a side effect, since the camera clamps it
						// into the new range: ISO 100 becomes 200 when the range is set to 200 to
						// 800. The attached state shows the new value.
						camera.setSensitivityRange(minimum, maximum);

						return changed(camera, " sensitivity range set to ISO " + fixedSixDecimals(camera.sensitivityMinimum()) + " - " + fixedSixDecimals(camera.sensitivityMaximum()) + ".");
					});
				},
				entity, component,
				Parameter{"minimum", "The lowest usable sensitivity, " + SensitivityRange.phrase() + "."},
				Parameter{"maximum", "The highest usable sensitivity, in ISO, the minimum or more."});
		}

		void
		CameraConsoleAdapter::bindFocusCommands (const Parameter & entity, const Parameter & component)
		{
			this->bindCommand("setFocus", "Focuses a camera at a distance (auto focus off), or switches its auto focus back on when the distance is omitted.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, const std::optional< float > & distance) {
					// An omitted distance skips the range check, because the && stops before the
					// dereference; it is a valid request with a meaning of its own.
					if ( std::string refusal; distance.has_value() && !FocusDistanceRange.check("distance", *distance, refusal) )
					{
						return CommandResult::error(refusal);
					}

					return this->act(address, name, [distance] (Camera & camera) {
						/* Without a distance the stored one stays, for the next manual focus. */
						if ( !distance.has_value() )
						{
							// This path returns before any distance is written, so it must stay
							// ahead of the dereference below.
							camera.autoFocus.store(true);

							return changed(camera, " auto focus ON.");
						}

						// Auto focus is turned off before the new distance goes in, and
						// setFocusDistance() clears the switch again once the value is stored.
						camera.autoFocus.store(false);
						camera.setFocusDistance(*distance);

						return changed(camera, " focused manually at " + fixedSixDecimals(camera.focusDistance()) + " m.");
					});
				},
				entity, component,
				Parameter{"distance", "The focus distance, in metres (" + FocusDistanceRange.phrase() + "); omit it to re-enable auto focus."});

			// Both values are required and set together. The command does not turn bloom on, so a
			// client should look at bloom.enabled in the returned state to know whether the glare
			// is active.
			this->bindCommand("setBloom", "Sets the lens glare (bloom) of a camera: the scene luminance above which the lens glares, and the fraction of that energy it scatters.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float threshold, float intensity) {
					/* Negative zero passes. */
					if ( std::string refusal; !BloomThresholdRange.check("threshold", threshold, refusal) || !BloomIntensityRange.check("intensity", intensity, refusal) )
					{
						// A failure of either argument returns before the scene is accessed, so
						// the threshold is never changed alone because of a bad intensity.
						return CommandResult::error(refusal);
					}

					return this->act(address, name, [threshold, intensity] (Camera & camera) {
						/* Bloom stays switched as it was. */
						camera.setBloomThreshold(threshold);
						// The accepted range of 0 to 1 lies above the camera's floor of 0, so the
						// value is stored as given. The camera itself sets no ceiling; the limit
						// of 1 is enforced by this command only.
						camera.setBloomIntensity(intensity);

						return changed(camera, " bloom: threshold " + fixedSixDecimals(camera.bloomThreshold()) + " nits, intensity " + fixedSixDecimals(camera.bloomIntensity()) + ".");
					});
				},
				entity, component,
				Parameter{"threshold", "The luminance threshold, in nits (cd/m\u00B2), " + BloomThresholdRange.phrase() + "."},
				Parameter{"intensity", "The scattered fraction, " + BloomIntensityRange.phrase() + " (0.03 = 3 %, the default)."});
		}
	}

	// The one name this file offers to the outside: the adapter class is in the unnamed namespace,
	// so callers handle it only through the trait and own the returned object. The access object
	// is moved along into the adapter.
	std::unique_ptr< Console::ControllableTrait >
	makeCameraConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< CameraConsoleAdapter >(std::move(access));
	}
}
