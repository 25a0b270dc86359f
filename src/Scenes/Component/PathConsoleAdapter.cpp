/*
 * Binds the console commands of a path and answers with its state as JSON. A handler checks its
 * arguments, then gives act() a lambda to run on the addressed path, so an argument refused by
 * these checks never reaches the scene. Curve and display commands call the path's setters
 * directly, while the material ones go through withMaterial(), which keeps the path's revision and
 * bounds in step with the material. The JSON is built in the same lambda after the change, so a
 * reply shows the values as stored, not as typed.
 */
#include "PathConsoleAdapter.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include <json/json.h>

#include "Graphics/Material/PathResource.hpp"
#include "Path.hpp"
#include "Scenes/AbstractEntity.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using Graphics::Material::PathResource;
		using Graphics::Material::RibbonMaterial;

		/** @brief The label of every reply about a path. */
		constexpr auto PathLabel{"Path"};

		/** @brief The numbers as a JSON array, widened to double. */
		[[nodiscard]]
		Json::Value
		numbers (std::initializer_list< float > values)
		{
			// Starting from an array value makes an empty list give [] and not null.
			Json::Value array{Json::arrayValue};

			for ( const auto value : values )
			{
				array.append(static_cast< double >(value));
			}

			return array;
		}

		/** @brief The path's curve and display modes, then, with a material, its look, as JSON text. */
		[[nodiscard]]
		std::string
		stateOf (const Path & path)
		{
			// Reads the path through its getters only. The keys up to debugColor are present for
			// any path; those of the look appear only with a material, so a reader of the JSON
			// must accept that they are absent.
			const auto & debugColor = path.debugColor();

			Json::Value state{Json::objectValue};
			state["name"] = path.name();
			state["entity"] = path.parentEntity().name();
			state["type"] = Path::ClassId;
			state["kind"] = to_cstring(path.kind());
			state["closed"] = path.isClosed();
			state["enabled"] = path.isEnabled();
			state["debugMode"] = path.isDebugMode();
			state["tolerance"] = static_cast< double >(path.tolerance());
			state["sourcePointCount"] = Json::UInt64{path.sourcePoints().size()};
			state["polylinePointCount"] = Json::UInt64{path.polyline().size()};
			state["length"] = static_cast< double >(path.length());
			state["debugColor"] = numbers({debugColor.red(), debugColor.green(), debugColor.blue(), debugColor.alpha()});

			if ( const auto material = path.material(); material != nullptr )
			{
				const auto color = material->color();
				const auto data = material->uniformData();
				// Style and Placement are the offsets of two groups of four floats. The first
				// holds the half width, the pixel flag, the round flag and the miter limit; the
				// second holds the depth offset, then the up vector in its last three lanes.
				constexpr auto Style = RibbonMaterial::FirstVector;
				constexpr auto Placement = RibbonMaterial::SecondVector;
				/* A NaN lane counts as a direction. */
				const bool flat = !(data[Placement + 1] == 0.0F && data[Placement + 2] == 0.0F && data[Placement + 3] == 0.0F);

				// Three channels only: the alpha is left out, as setColor gives no way to choose
				// it.
				state["color"] = numbers({color.red(), color.green(), color.blue()});
				state["luminance"] = static_cast< double >(material->luminance());
				state["halfWidth"] = static_cast< double >(data[Style]);
				// Flags are stored as floats, so they are read against 0.5, the same threshold
				// that Path uses when it fills a slot or fits its bounds.
				state["widthInPixels"] = data[Style + 1] > 0.5F;
				state["roundJoins"] = data[Style + 2] > 0.5F;
				state["miterLimit"] = static_cast< double >(data[Style + 3]);
				state["depthOffset"] = static_cast< double >(data[Placement]);
				state["flat"] = flat;
				state["flatUp"] = numbers({data[Placement + 1], data[Placement + 2], data[Placement + 3]});
			}

			return stateText(state);
		}

		/** @brief The success of a change: "Path '<name>'" and the rest, then the state. */
		[[nodiscard]]
		CommandResult
		changed (const Path & path, std::string_view rest)
		{
			// The state is read here, so this must be called after the last setter, inside the
			// access that act() gives. The rest is appended to the name as it is, which is why the
			// callers' texts begin with a space.
			return changedState(namedComponent(PathLabel, path, rest), stateOf(path));
		}

		// Lives in the unnamed namespace and is reached only through the factory at the end. The
		// bound handlers capture this, so the adapter has to stay alive for as long as the console
		// can call them.
		class PathConsoleAdapter final : public ConsoleAdapter< Path >
		{
			public:

				explicit PathConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;

				/** @brief getState, setPoints and setTolerance. */
				void bindCurveCommands (const Parameter & entity, const Parameter & component);

				/** @brief The six commands on the path's material. */
				void bindMaterialCommands (const Parameter & entity, const Parameter & component);

				/** @brief setEnabled, setDebugMode and setDebugColor. */
				void bindDisplayCommands (const Parameter & entity, const Parameter & component);

				/**
				 * @brief act() with the path's material: "Path '<name>' has no material." without one; else the action on it,
				 * one new revision of the path, its bounds refitted, and "Path '<name>' <text>" with the state.
				 */
				template< typename action_t >
				[[nodiscard]]
				CommandResult
				withMaterial (const std::string & address, const std::string & name, action_t && action, std::string text) const
				{
					// The action and the text are captured by reference: the lambda may only run
					// during this call and must not be stored.
					return this->act(address, name, [&action, &text] (Path & path) {
						// A copy of the shared pointer, which keeps the material alive until the
						// reply is built.
						const auto material = path.material();

						if ( material == nullptr )
						{
							return CommandResult::error(namedComponent(PathLabel, path, " has no material."));
						}

						// The order matters. The action writes the material, noteMaterialChange()
						// then records the new style and moves the revision, and updateBounds()
						// reads the new half width. Noting the change first would record the old
						// style, and the next followMaterial() would move the revision a second
						// time.
						action(*material);
						path.noteMaterialChange();
						path.updateBounds();

						return changed(path, " " + text);
					});
				}
		};

		void
		PathConsoleAdapter::onRegisterToConsole ()
		{
			// Both descriptions are shared by the three groups and are given first in each
			// binding, to match the address and the name that the handlers take first.
			const auto entity = entityParameter("the path");
			const auto component = componentParameter(Path::ClassId);

			this->bindCurveCommands(entity, component);
			this->bindMaterialCommands(entity, component);
			this->bindDisplayCommands(entity, component);
		}

		void
		PathConsoleAdapter::bindCurveCommands (const Parameter & entity, const Parameter & component)
		{
			// The parameter descriptions follow the order of the handler's arguments; adding an
			// argument means adding its description at the same place. This command only reads, so
			// it answers with the bare JSON and no sentence.
			this->bindCommand("getState",
				"Returns the state of a Path as JSON: its curve (kind, closed, tolerance, point counts, length), its look (colour, luminance in nits, half width, pixels or metres, joins) and its modes (enabled, debug).",
				CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (Path & path) {
						return CommandResult::json(stateOf(path));
					});
				},
				entity, component);

			this->bindCommand("setPoints",
				"Sets the curve of a Path from points in its entity's space: \"x y z; x y z; ...\". Kinds: Polyline (as they are), UniformBSpline (smooth, not through them), CatmullRom (through every point).",
				CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, const std::string & kind, const std::string & text, bool closed) {
					// Parsed before act(), so malformed text is refused even when the address or
					// the name is wrong too.
					const auto points = parsePointList(text);

					if ( !points.has_value() )
					{
						return CommandResult::error("Malformed points: \"x y z; x y z; ...\", finite numbers.");
					}

					// The comparison is exact: "polyline" is refused. Checking here also lets the
					// last branch below stand for CatmullRom without a test, so a new kind must be
					// added in both places.
					if ( kind != "Polyline" && kind != "UniformBSpline" && kind != "CatmullRom" )
					{
						return CommandResult::error("Unknown kind '" + kind + "' (Polyline, UniformBSpline or CatmullRom).");
					}

					return this->act(address, name, [&] (Path & path) {
						bool taken = false;

						if ( kind == "Polyline" )
						{
							// The three setters report whether the curve was accepted. Text that
							// parses can still be refused here, by the path itself.
							taken = path.setPolyline(*points, closed);
						}
						else if ( kind == "UniformBSpline" )
						{
							taken = path.setUniformBSpline(*points, closed);
						}
						else
						{
							// The last argument is fixed at 0.5; the command offers no way to
							// change it.
							taken = path.setCatmullRom(*points, closed, 0.5F);
						}

						if ( !taken )
						{
							// Answers with the refusal in place of a success sentence and the
							// state.
							return curveRefused(PathLabel, path);
						}

						return changed(path, " curve set.");
					});
				},
				entity, component,
				Parameter{"kind", "Polyline, UniformBSpline or CatmullRom (a Bezier path is set from code: Math::BSpline)."},
				Parameter{"points", "The points, \"x y z; x y z; ...\" (metres, UP is +Y)."},
				Parameter{"closed", "true to close the curve on itself.", false});

			this->bindCommand("setTolerance", "Sets the chord tolerance of a Path's curve tessellation: the largest distance between the curve and the drawn polyline, in entity units.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float tolerance) {
					// Zero is refused along with negative and non-finite values: a tolerance is a
					// largest distance, and no finite polyline follows a bend with a distance of
					// 0.
					if ( !finitePositive(tolerance) )
					{
						return CommandResult::error("The tolerance must be a finite number above 0.");
					}

					return this->act(address, name, [tolerance] (Path & path) {
						// The setter has its own say after the check above, and its refusal gets
						// the same reply as that of a curve.
						if ( !path.setTolerance(tolerance) )
						{
							return curveRefused(PathLabel, path);
						}

						return changed(path, " tolerance set.");
					});
				},
				entity, component,
				Parameter{"tolerance", "The tolerance, > 0 (0.01 = 1 cm)."});
		}

		void
		PathConsoleAdapter::bindMaterialCommands (const Parameter & entity, const Parameter & component)
		{
			this->bindCommand("setColor", "Sets the colour of a Path (LINEAR, a hue: its brightness is the luminance).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float red, float green, float blue) {
					// Only negative and non-finite channels are errors. Values above 1 pass this
					// check and are cut to 1 below.
					if ( !finiteNotNegative(red) || !finiteNotNegative(green) || !finiteNotNegative(blue) )
					{
						return CommandResult::error("The colour channels must be finite, 0 or more.");
					}

					return this->withMaterial(address, name, [&] (PathResource & material) {
						// For example, 2 0.5 0 is stored as 1 0.5 0. The cut is made per channel,
						// so it can shift the hue; more brightness is asked for with setLuminance.
						// The alpha is always 1.
						material.setColor({std::min(red, 1.0F), std::min(green, 1.0F), std::min(blue, 1.0F), 1.0F});
					}, "colour set.");
				},
				entity, component,
				Parameter{"red", "Red, 0-1."}, Parameter{"green", "Green, 0-1."}, Parameter{"blue", "Blue, 0-1."});

			this->bindCommand("setLuminance", "Sets the luminance of a Path, in nits (cd/m\u00B2): a monitor 200-300, a fluorescent tube ~10 000.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float nits) {
					// Zero is allowed, and no upper limit is set here.
					if ( !finiteNotNegative(nits) )
					{
						return CommandResult::error("The luminance must be a finite number of nits, 0 or more.");
					}

					return this->withMaterial(address, name, [nits] (PathResource & material) {
						material.setLuminance(nits);
					}, "luminance set.");
				},
				entity, component,
				Parameter{"nits", "The luminance, 0 or more."});

			this->bindCommand("setWidth", "Sets the half width of a Path, in entity units (metres) or in pixels (constant on screen).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float halfWidth, bool inPixels) {
					// The range is the same for both units, but the meaning is not: 0.05 is 5 cm
					// in entity units and a twentieth of a pixel on screen.
					if ( !finiteNotNegative(halfWidth) )
					{
						return CommandResult::error("The half width must be finite, 0 or more.");
					}

					return this->withMaterial(address, name, [halfWidth, inPixels] (PathResource & material) {
						// The number and its unit are set together, so that a width in metres is
						// never read as pixels. The refit in withMaterial() matters most here:
						// going from 0.5 in entity units to 3 pixels shrinks the margin from 0.5
						// to 0.001.
						material.setWidth(halfWidth, inPixels);
					}, "width set.");
				},
				entity, component,
				Parameter{"halfWidth", "The half width, 0 or more."},
				Parameter{"inPixels", "true for pixels, false for entity units."});

			this->bindCommand("setJoins", "Sets the joins of a Path: mitered (bevelled past the miter limit, butt caps) or round (round caps too).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, bool round, float miterLimit) {
					// A miter is at least as long as the stroke is wide, so a limit under 1 would
					// fit no join. With the default of 4, joins sharper than about 29 degrees are
					// bevelled. The limit is checked for round joins too, where the default passes
					// when it is omitted.
					if ( !std::isfinite(miterLimit) || miterLimit < 1.0F )
					{
						return CommandResult::error("The miter limit must be finite, 1 or more.");
					}

					return this->withMaterial(address, name, [round, miterLimit] (PathResource & material) {
						material.setJoins(round, miterLimit);
					}, "joins set.");
				},
				entity, component,
				Parameter{"round", "true for round joins and caps."},
				Parameter{"miterLimit", "The miter limit (the SVG stroke-miterlimit), at least 1.", 4.0F});

			this->bindCommand("setDepthOffset", "Sets how far a Path's ribbon moves toward the eye (its place on screen unchanged), so that a path lying on a surface is not cut by it: world units, 0 = none (the default).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float offset) {
					// A negative offset would move the ribbon away from the eye, so it is refused.
					if ( !finiteNotNegative(offset) )
					{
						return CommandResult::error("The offset must be finite, 0 or more.");
					}

					return this->withMaterial(address, name, [offset] (PathResource & material) {
						material.setDepthOffset(offset);
					}, "depth offset set.");
				},
				entity, component,
				Parameter{"offset", "The offset in metres, 0 or more (a few centimetres: what is closer to the path than that stops hiding it)."});

			this->bindCommand("setFlat", "Makes a Path's ribbon lie flat in the surface an up vector is normal to (a trail on the ground) instead of facing the eye; widths in entity units only.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, bool state, float x, float y, float z) {
					/* Only a ribbon lying flat needs a direction. */
					if ( state && (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || (x * x + y * y) + z * z < 1.0e-12F) )
					{
						// The test above is on the squared length, so 1e-12 stands for a length of
						// 1e-6: an up vector of 0 1e-7 0 has a square of 1e-14 and ends here.
						return CommandResult::error("The up vector must be finite and non-zero.");
					}

					// Leaving out the three components gives 0 1 0, a ribbon lying on level
					// ground. The vector is passed on with its own length; it is not normalised
					// here.
					return this->withMaterial(address, name, [state, x, y, z] (PathResource & material) {
						material.setFlat(state, {x, y, z});
					}, state ? "lying flat." : "facing the eye.");
				},
				entity, component,
				Parameter{"state", "true to lie flat, false to face the eye."},
				Parameter{"x", "The surface's up X, in the entity's space.", 0.0F},
				Parameter{"y", "Up Y (UP is +Y).", 1.0F},
				Parameter{"z", "Up Z.", 0.0F});
		}

		void
		PathConsoleAdapter::bindDisplayCommands (const Parameter & entity, const Parameter & component)
		{
			// These commands act on the path and not on its material, so they also succeed on a
			// path that has none.
			this->bindCommand("setEnabled", "Shows or hides a Path.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, bool state) {
					return this->act(address, name, [state] (Path & path) {
						path.setEnabled(state);

						return changed(path, state ? " shown." : " hidden.");
					});
				},
				entity, component,
				Parameter{"state", "true to show it, false to hide it."});

			this->bindCommand("setDebugMode", "Switches a Path's DEBUG mode: always on top, after the tone mapping, in its display colour (setDebugColor).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, bool state) {
					return this->act(address, name, [state] (Path & path) {
						// Asking for the mode already set leaves the revision alone and still
						// answers with success and the state.
						path.setDebugMode(state);

						return changed(path, state ? " in debug mode." : " back in the world.");
					});
				},
				entity, component,
				Parameter{"state", "true for the debug mode, false for the world path."});

			this->bindCommand("setDebugColor", "Sets the colour of a Path's debug mode, AS DISPLAYED (sRGB), with its opacity.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float red, float green, float blue, float opacity) {
					// Stricter than setColor: a channel of 1.2 is an error here and is not cut to
					// 1. The check is also what gives the user an answer, since the path's setter
					// returns nothing and only traces a non-finite colour before dropping it.
					if ( !unitInterval(red) || !unitInterval(green) || !unitInterval(blue) || !unitInterval(opacity) )
					{
						return CommandResult::error("The colour channels and the opacity must be within 0-1.");
					}

					return this->act(address, name, [&] (Path & path) {
						path.setDebugColor({red, green, blue, opacity});

						return changed(path, " debug colour set.");
					});
				},
				entity, component,
				Parameter{"red", "Red, 0-1."}, Parameter{"green", "Green, 0-1."}, Parameter{"blue", "Blue, 0-1."},
				Parameter{"opacity", "Opacity, 0-1.", 1.0F});
		}
	}

	// Hands the caller ownership of the adapter as the console's interface type, the class itself
	// being visible only in this file.
	std::unique_ptr< Console::ControllableTrait >
	makePathConsoleAdapter (ActiveSceneAccess access)
	{
		return std::make_unique< PathConsoleAdapter >(std::move(access));
	}
}
