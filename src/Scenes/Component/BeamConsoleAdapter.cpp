/*
 * Lets the console read and change the beams of the active scene. A command checks its numbers or
 * points first, then finds the beam by entity address and component name, applies the change and
 * replies with the beam's new state or an error. Curve commands reach the beam through act(), and
 * material commands through withMaterial(), which adds the test for a missing material.
 * setEndTarget takes its own path, followTarget(), because it has to resolve two entities under
 * one scene access.
 */
#include "BeamConsoleAdapter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Beam.hpp"
#include "EntityAddressing.hpp"
#include "Graphics/Material/BeamResource.hpp"
#include "Scenes/AbstractEntity.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Graphics::Material::BeamResource;
		using Graphics::Material::RibbonMaterial;

		// Needed beside the sign tests of the commands: a comparison such as red < 0 is false for
		// NaN, so NaN would pass them.
		[[nodiscard]]
		bool
		finite (float x, float y, float z) noexcept
		{
			return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
		}

		/** @brief The beam's curve, ends, target and look as JSON text. */
		[[nodiscard]]
		std::string
		stateOf (const Beam & beam)
		{
			const auto & points = beam.sourcePoints();

			Json::Value state{Json::objectValue};
			state["name"] = beam.name();
			state["entity"] = beam.parentEntity().name();
			state["type"] = Beam::ClassId;
			state["enabled"] = beam.isEnabled();
			state["segmentCount"] = Json::UInt{beam.segmentCount()};
			// The integer type is named because size_t may match none of the Json::Value
			// constructors exactly, which makes the call ambiguous on some platforms.
			state["stationCount"] = Json::UInt64{beam.stations().size()};
			state["kind"] = to_cstring(beam.kind());
			state["closed"] = beam.isClosed();
			state["sourcePointCount"] = Json::UInt64{points.size()};
			state["tolerance"] = static_cast< double >(beam.tolerance());
			state["length"] = static_cast< double >(beam.length());
			// A curve without points reports (0, 0, 0) for both ends, since front() and back()
			// must not be called on an empty container.
			state["start"] = toJSON(points.empty() ? Vector3{} : points.front());
			state["end"] = toJSON(points.empty() ? Vector3{} : points.back());

			// The lock keeps the target alive while its name is read. A target that no longer
			// exists reads the same as none: endTarget is null and endTargetOffset is left out.
			if ( const auto target = beam.endTarget().lock(); target != nullptr )
			{
				state["endTarget"] = target->name();
				state["endTargetOffset"] = toJSON(beam.endTargetOffset());
			}
			else
			{
				state["endTarget"] = Json::Value{Json::nullValue};
			}

			// Without a material the look keys, from color to arcDrift, are absent rather than
			// zero, so a reader of this JSON has to test for them.
			if ( const auto material = beam.material(); material != nullptr )
			{
				const auto color = material->color();
				// Taken once, so the values below come from a single copy. The first vector holds
				// the half width, arc amplitude, frequency and octaves in that order; the second
				// starts with the seed, re-strike rate and drift.
				const auto data = material->uniformData();
				constexpr auto Shape = RibbonMaterial::FirstVector;
				constexpr auto Motion = RibbonMaterial::SecondVector;

				state["color"] = toJSON(Vector3{color.red(), color.green(), color.blue()});
				state["luminance"] = static_cast< double >(material->luminance());
				state["halfWidth"] = static_cast< double >(data[Shape]);
				// The exponent sits in the fourth component of the radiance vector, not with the
				// half width it is set with.
				state["coreExponent"] = static_cast< double >(data[RibbonMaterial::Radiance + 3]);
				state["arcAmplitude"] = static_cast< double >(data[Shape + 1]);
				state["arcFrequency"] = static_cast< double >(data[Shape + 2]);
				// Octaves and seed are counts kept in float components, so they are cast back to
				// integers: 4.0 is reported as 4.
				state["arcOctaves"] = Json::UInt{static_cast< uint32_t >(data[Shape + 3])};
				state["arcSeed"] = Json::UInt{static_cast< uint32_t >(data[Motion])};
				state["arcRestrikeRate"] = static_cast< double >(data[Motion + 1]);
				state["arcDrift"] = static_cast< double >(data[Motion + 2]);
			}

			return stateText(state);
		}

		/** @brief "Beam '<name>'" followed by the rest of a reply. */
		[[nodiscard]]
		std::string
		named (const Beam & beam, const std::string & rest)
		{
			return "Beam '" + beam.name() + "'" + rest;
		}

		/** @brief The x, y and z parameters of a point in the entity's space. */
		[[nodiscard]]
		std::array< Parameter, 3 >
		coordinates ()
		{
			return {Parameter{"x", "X, in metres."}, Parameter{"y", "Y, in metres (UP is +Y)."}, Parameter{"z", "Z, in metres."}};
		}

		// Binds the beam commands and runs them. The bound lambdas capture this, so the adapter
		// has to outlive its commands. Its private helpers return a CommandResult on failure as
		// well as on success, which lets a command return their result directly.
		class BeamConsoleAdapter final : public ConsoleAdapter< Beam >
		{
			public:

				explicit BeamConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;

				/** @brief getState, setPoints, setTolerance, setStart, setEnd, setEndTarget and setEnabled. */
				void bindCurveCommands (const Parameter & entity, const Parameter & component);

				/** @brief The five commands on the beam's material. */
				void bindMaterialCommands (const Parameter & entity, const Parameter & component);

				/** @brief act() with the beam's material: "Beam '<name>' has no material." without one. */
				template< typename action_t >
				[[nodiscard]]
				CommandResult
				withMaterial (const std::string & address, const std::string & name, const action_t & action) const
				{
					return this->act(address, name, [&action] (Beam & beam) {
						// A shared pointer of its own keeps the material alive until the action
						// has returned.
						const auto material = beam.material();

						if ( material == nullptr )
						{
							return CommandResult::error(named(beam, " has no material."));
						}

						// The action gets the beam as well, because its reply names the beam and
						// reports its whole state.
						return action(beam, *material);
					});
				}

				/** @brief The steps of withComponent with the target resolved under the same access; then setEndTarget. */
				[[nodiscard]]
				CommandResult followTarget (const std::string & address, const std::string & name, const std::string & target, const Vector3 & offset) const noexcept;
		};

		void
		BeamConsoleAdapter::onRegisterToConsole ()
		{
			// Both parameters are built once and shared, so the commands all begin with the same
			// two arguments, address and name, in that order.
			const auto entity = entityParameter("the beam");
			const auto component = componentParameter(Beam::ClassId);

			this->bindCurveCommands(entity, component);
			this->bindMaterialCommands(entity, component);
		}

		void
		BeamConsoleAdapter::bindCurveCommands (const Parameter & entity, const Parameter & component)
		{
			// Shared by setStart and setEnd, which both take a point in the beam entity's space.
			// setEndTarget describes its own x, y and z because they are an offset in the target's
			// space.
			const auto [x, y, z] = coordinates();

			// The parameters listed after a lambda describe its arguments in the same order, so
			// the two lists have to be changed together.
			this->bindCommand("getState",
				"Returns the state of a Beam as JSON: its curve (kind, closed, stations, length), its endpoints (entity space, metres), the entity its end follows, and its look (colour, luminance in nits, half width, arc).",
				CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (Beam & beam) {
						return CommandResult::json(stateOf(beam));
					});
				},
				entity, component);

			this->bindCommand("setPoints",
				"Makes a Beam follow a curve through points in its entity's space: \"x y z; x y z; ...\" \u2014 its first and last points are its start and end. Kinds: Polyline (a laser through relays), UniformBSpline (smooth, not through them), CatmullRom (through every point).",
				CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, const std::string & kind, const std::string & text, bool closed) {
					const auto points = parsePointList(text);

					// The test for a value comes first: the size may only be read when the text
					// could be parsed.
					if ( !points.has_value() || points->size() < 2 )
					{
						return CommandResult::error("Malformed points: \"x y z; x y z; ...\", finite numbers, 2 points at least.");
					}

					// Refusing other names here, before the scene is accessed, is what lets the
					// last branch below stand for CatmullRom without a test. A new kind needs a
					// change in both places.
					if ( kind != "Polyline" && kind != "UniformBSpline" && kind != "CatmullRom" )
					{
						return CommandResult::error("Unknown kind '" + kind + "' (Polyline, UniformBSpline or CatmullRom).");
					}

					// Capturing by reference works because the lambda's result is the command's
					// own result: it runs while the parsed points and the arguments still exist.
					return this->act(address, name, [&] (Beam & beam) {
						bool taken = false;

						if ( kind == "Polyline" )
						{
							taken = beam.setPolyline(*points, closed);
						}
						else if ( kind == "UniformBSpline" )
						{
							taken = beam.setUniformBSpline(*points, closed);
						}
						else
						{
							taken = beam.setCatmullRom(*points, closed, 0.5F);
						}

						// The text was already found valid, so a refusal here comes from the beam
						// itself, which keeps its former curve.
						if ( !taken )
						{
							return curveRefused("Beam", beam);
						}

						// The state is read after the change, so the reply carries the new length
						// and station count and no second getState is needed.
						return changedState(named(beam, " curve set."), stateOf(beam));
					});
				},
				entity, component,
				Parameter{"kind", "Polyline, UniformBSpline or CatmullRom (a Bezier path is set from code: Math::BSpline)."},
				Parameter{"points", "The points, \"x y z; x y z; ...\" (metres, UP is +Y), 2 at least."},
				Parameter{"closed", "true to close the curve on itself.", false});

			this->bindCommand("setTolerance", "Sets the chord tolerance of a Beam's curve tessellation: the largest distance between the curve and the drawn stations' polyline, in entity units.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float tolerance) {
					// Written as a negated "above 0" so that 0 is refused along with the negative
					// values.
					if ( !std::isfinite(tolerance) || !(tolerance > 0.0F) )
					{
						return CommandResult::error("The tolerance must be a finite number above 0.");
					}

					return this->act(address, name, [tolerance] (Beam & beam) {
						// A tolerance that passed the test above can still be refused by the beam,
						// hence the second error path.
						if ( !beam.setTolerance(tolerance) )
						{
							return curveRefused("Beam", beam);
						}

						return changedState(named(beam, " tolerance set."), stateOf(beam));
					});
				},
				entity, component,
				Parameter{"tolerance", "The tolerance, > 0 (0.01 = 1 cm)."});

			this->bindCommand("setStart", "Sets the start of a Beam \u2014 the first point of its curve \u2014, in its entity's space.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float px, float py, float pz) {
					// setStart() refuses such values too, but its false does not tell why; testing
					// here gives the caller the exact reason.
					if ( !finite(px, py, pz) )
					{
						return CommandResult::error("The start must be finite.");
					}

					return this->act(address, name, [&] (Beam & beam) {
						if ( !beam.setStart({px, py, pz}) )
						{
							return curveRefused("Beam", beam);
						}

						return changedState(named(beam, " start set."), stateOf(beam));
					});
				},
				entity, component, x, y, z);

			this->bindCommand("setEnd", "Sets the end of a Beam \u2014 the last point of its curve \u2014, in its entity's space. Forgets the entity it followed.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float px, float py, float pz) {
					if ( !finite(px, py, pz) )
					{
						return CommandResult::error("The end must be finite.");
					}

					return this->act(address, name, [&] (Beam & beam) {
						// When this succeeds the beam has also dropped its target, so the state in
						// the reply shows a null endTarget. When it is refused the target is kept.
						if ( !beam.setEnd({px, py, pz}) )
						{
							return curveRefused("Beam", beam);
						}

						return changedState(named(beam, " end set."), stateOf(beam));
					});
				},
				entity, component, x, y, z);

			this->bindCommand("setEndTarget", "Makes the end of a Beam follow another entity of the active scene, every logic tick.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, const std::string & target, float ox, float oy, float oz) {
					// Beam::setEndTarget() returns nothing and ignores a non-finite offset after
					// tracing it, so without this test the command would report a success.
					if ( !finite(ox, oy, oz) )
					{
						return CommandResult::error("The offset must be finite.");
					}

					// act() resolves one address, while this command has two.
					return this->followTarget(address, name, target, {ox, oy, oz});
				},
				entity, component,
				Parameter{"target", "The followed entity's address (listEntities() gives every address)."},
				Parameter{"x", "Offset from the target's origin, X, in the TARGET's space (metres)."},
				Parameter{"y", "Offset Y, in metres."},
				Parameter{"z", "Offset Z, in metres."});

			this->bindCommand("setEnabled", "Shows or hides a Beam.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, bool state) {
					return this->act(address, name, [state] (Beam & beam) {
						// Nothing can be refused here, so the reply needs no error branch; the
						// text follows the requested state.
						beam.setEnabled(state);

						return changedState(named(beam, state ? " shown." : " hidden."), stateOf(beam));
					});
				},
				entity, component,
				Parameter{"state", "true to show it, false to hide it."});
		}

		CommandResult
		BeamConsoleAdapter::followTarget (const std::string & address, const std::string & name, const std::string & target, const Vector3 & offset) const noexcept
		{
			// Stands as the answer when the access does not run the lambda; once it runs, each
			// path through it overwrites this reply.
			auto reply = CommandResult::error("No active scene !");

			this->sceneAccess()([&] (Scene & scene) {
				// Shared pointers hold the component and the target until the end of the lambda.
				// The beam itself keeps no more than a weak pointer to the target.
				std::shared_ptr< Abstract > component;
				std::shared_ptr< AbstractEntity > followed;
				std::string error;

				/* The beam first, then the target, then the beam's type. */
				if ( !resolveComponent(scene, address, name, component, error) || !resolveEntity(scene, target, followed, error) )
				{
					// The || stops at the first failure, so with two wrong addresses the message
					// is about the beam, not the target.
					reply = CommandResult::error(error);

					return;
				}

				// The name may belong to a component of another type, in which case the cast gives
				// null and nothing has been changed yet.
				auto * beam = dynamic_cast< Beam * >(component.get());

				if ( beam == nullptr )
				{
					reply = wrongType(address, name, *component);

					return;
				}

				beam->setEndTarget(followed, offset);
				// Setting the target does not move the end: the state reports the new endTarget
				// with the former end, until the next logic cycle moves it.
				reply = changedState(named(*beam, " now follows '" + target + "'."), stateOf(*beam));
			});

			return reply;
		}

		void
		BeamConsoleAdapter::bindMaterialCommands (const Parameter & entity, const Parameter & component)
		{
			this->bindCommand("setColor", "Sets the colour of a Beam (LINEAR, a hue: its brightness is the luminance).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float red, float green, float blue) {
					// Negative channels are refused, while values above 1 are accepted and limited
					// below.
					if ( !finite(red, green, blue) || red < 0.0F || green < 0.0F || blue < 0.0F )
					{
						return CommandResult::error("The colour channels must be finite, 0 or more.");
					}

					return this->withMaterial(address, name, [&] (Beam & beam, BeamResource & material) {
						// An input of (2, 0.5, 0) is stored as (1, 0.5, 0): each channel is
						// limited by itself, not scaled with the others. Brightness belongs to
						// setLuminance.
						material.setColor({std::min(red, 1.0F), std::min(green, 1.0F), std::min(blue, 1.0F), 1.0F});

						return changedState(named(beam, " colour set."), stateOf(beam));
					});
				},
				entity, component,
				Parameter{"red", "Red, 0-1."}, Parameter{"green", "Green, 0-1."}, Parameter{"blue", "Blue, 0-1."});

			this->bindCommand("setLuminance", "Sets the luminance of a Beam's core, in nits (cd/m\u00B2): a monitor 200-300, a fluorescent tube ~10 000, a welding arc 10^6.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float nits) {
					// 0 is accepted; the sign test alone would let NaN and positive infinity
					// through.
					if ( !std::isfinite(nits) || nits < 0.0F )
					{
						return CommandResult::error("The luminance must be a finite number of nits, 0 or more.");
					}

					return this->withMaterial(address, name, [nits] (Beam & beam, BeamResource & material) {
						material.setLuminance(nits);

						return changedState(named(beam, " luminance set."), stateOf(beam));
					});
				},
				entity, component,
				Parameter{"nits", "The luminance, 0 or more."});

			this->bindCommand("setWidth", "Sets the half width of a Beam and its cross-section profile.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float halfWidth, float coreExponent) {
					if ( !std::isfinite(halfWidth) || halfWidth < 0.0F || !std::isfinite(coreExponent) )
					{
						return CommandResult::error("The half width must be finite, 0 or more; the exponent finite.");
					}

					return this->withMaterial(address, name, [halfWidth, coreExponent] (Beam & beam, BeamResource & material) {
						// The half width counts in the beam's margin, so changing it is one of the
						// cases for which followMaterial() refits the bounds. The exponent plays
						// no part in them.
						material.setHalfWidth(halfWidth);
						material.setCoreExponent(coreExponent);

						return changedState(named(beam, " width set."), stateOf(beam));
					});
				},
				entity, component,
				Parameter{"halfWidth", "The half width, in entity units (metres), 0 or more."},
				Parameter{"coreExponent", "The profile (1 - side\u00B2)^exponent: 1 soft glow, 4 hard core (at least 0.1)."});

			this->bindCommand("setArc", "Sets how far and how finely a Beam wanders across its curve (pinned at both ends): an amplitude of 0 is a laser. Refused on a beam of 2 stations (getState's stationCount: a straight beam of 1 segment), which cannot wander.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float amplitude, float frequency, int32_t octaves) {
					// The octaves arrive signed and are cast to unsigned further down, where -1
					// would become 4294967295; the lower limit has to be tested before that.
					if ( !std::isfinite(amplitude) || amplitude < 0.0F || !std::isfinite(frequency) || frequency < 0.0F || octaves < 1 )
					{
						return CommandResult::error("The amplitude and frequency must be finite, 0 or more; the octaves 1 or more.");
					}

					return this->withMaterial(address, name, [&] (Beam & beam, BeamResource & material) {
						// The arc is pinned at both ends, so 2 stations leave none between them to
						// move. A straight beam of 1 segment is refused, one of 2 segments has 3
						// stations and passes, and an amplitude of 0 is accepted for both. The
						// test sits here and not above because it needs the beam.
						if ( amplitude > 0.0F && beam.stations().size() <= 2 )
						{
							return CommandResult::error(named(beam, " has " + std::to_string(beam.stations().size()) + " stations: it cannot wander. Build it with more segments (Beam::DefaultSegmentCount is " + std::to_string(Beam::DefaultSegmentCount) + ") or give it a curve."));
						}

						// The amplitude is the other part of the margin: a half width of 0.05 with
						// an amplitude raised from 0 to 0.5 takes it from 0.05 to 0.55.
						material.setArc(amplitude, frequency, static_cast< uint32_t >(octaves));

						return changedState(named(beam, " arc set."), stateOf(beam));
					});
				},
				entity, component,
				Parameter{"amplitude", "The largest offset across the beam, in entity units, 0 or more."},
				Parameter{"frequency", "Noise cycles along the whole beam, 0 or more."},
				Parameter{"octaves", "Noise octaves (the detail), 1-8."});

			this->bindCommand("setArcMotion", "Sets how a Beam's arc lives: its seed, its re-strike rate and its drift.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, int32_t seed, float restrikeRate, float drift) {
					// The drift has no sign test, so negative values are accepted. The seed is
					// tested while still signed, before its cast to unsigned.
					if ( seed < 0 || !std::isfinite(restrikeRate) || restrikeRate < 0.0F || !std::isfinite(drift) )
					{
						return CommandResult::error("The seed must be 0 or more, the re-strike rate finite and 0 or more, the drift finite.");
					}

					return this->withMaterial(address, name, [&] (Beam & beam, BeamResource & material) {
						material.setArcMotion(static_cast< uint32_t >(seed), restrikeRate, drift);

						return changedState(named(beam, " arc motion set."), stateOf(beam));
					});
				},
				entity, component,
				Parameter{"seed", "The seed, 0 or more: two beams of the same seed draw the same arc."},
				Parameter{"restrikeRate", "New arcs per second, 0 = never."},
				Parameter{"drift", "Noise cycles per second the arc scrolls along the beam."});
		}
	}

	// The adapter class has internal linkage, so other code obtains one through this function and
	// handles it as a ControllableTrait. The caller owns the result, and has to keep it as long as
	// its commands are bound.
	std::unique_ptr< Console::ControllableTrait >
	makeBeamConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< BeamConsoleAdapter >(std::move(access));
	}
}
